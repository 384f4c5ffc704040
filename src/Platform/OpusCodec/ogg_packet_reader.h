#pragma once

// One logical Ogg stream taken apart by libogg: its pages as libogg reads them and its packets.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Platform {

struct OggPageInfo
{
    std::uint32_t serialNumber = 0;
    std::int64_t sequenceNumber = 0;
    std::int64_t granulePosition = 0;
    bool beginsStream = false;
    bool endsStream = false;
    bool continuesPacket = false;
    // Packets that end on this page.
    int packetCount = 0;
    // The page's whole bytes.
    QByteArray bytes;
};

struct OggPacketInfo
{
    QByteArray data;
    // Of the page the packet ends on, for the page's last packet; -1 for the others.
    std::int64_t granulePosition = -1;
    bool endsStream = false;
};

struct OggStreamContents
{
    std::vector<OggPageInfo> pages;
    std::vector<OggPacketInfo> packets;
};

// Fails (empty, with `error` set) on bytes that are not whole pages, a page whose checksum does
// not match, a second serial number, a missing page or bytes after the last page.
std::optional<OggStreamContents> readOggStream(const QByteArray& bytes, QString* error = nullptr);

} // namespace Platform
