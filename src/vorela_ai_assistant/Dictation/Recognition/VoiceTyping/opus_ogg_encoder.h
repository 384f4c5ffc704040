#pragma once
// One chunk of 16 kHz mono 16-bit PCM as a complete Ogg Opus stream of its own: head and tags
// pages, audio pages, a last page. Nothing of one chunk's stream depends on another's.

#include "Platform/OpusCodec/opus_codec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorela {

// One caller at a time: the frame encoder is reused by every call.
class OpusOggEncoder
{
public:
    // 48 kHz samples the decoder drops at the start, as the stream's head says.
    static constexpr std::uint16_t preSkip = 312;
    // Each packet, the last one too, counts 20 ms at 48 kHz.
    static constexpr std::int64_t samplesPerPacket = 960;

    // Throws Platform::OpusCodecError when no encoder can be made.
    OpusOggEncoder();
    explicit OpusOggEncoder(std::unique_ptr<Platform::OpusFrameEncoder> frameEncoder);

    // One packet per 20 ms frame, the last frame padded with silence; a trailing odd byte is
    // ignored. Throws the frame encoder's error, and then returns nothing of the chunk.
    std::vector<QByteArray> encodePackets(const QByteArray& pcmData);

    // The whole stream under a fresh random serial number. Packets are Opus packets (at most a
    // few kilobytes each), so no packet needs more than one page.
    static QByteArray makeOggStream(const std::vector<QByteArray>& packets, std::uint32_t inputSampleRate);
    static QByteArray makeOggStream(const std::vector<QByteArray>& packets, std::uint32_t inputSampleRate,
                                    std::uint32_t serialNumber);

private:
    std::unique_ptr<Platform::OpusFrameEncoder> m_frameEncoder;
};

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, no reflection, starting from 0, no final
// XOR.
std::uint32_t oggPageChecksum(QByteArrayView bytes);

} // namespace vorela
