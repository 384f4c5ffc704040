#include "Platform/OpusCodec/ogg_packet_reader.h"

#include <ogg/ogg.h>

#include <cstring>

namespace Platform {

namespace {

struct OggState
{
    OggState() { ogg_sync_init(&sync); }
    ~OggState()
    {
        ogg_sync_clear(&sync);
        if (streamStarted)
            ogg_stream_clear(&stream);
    }
    OggState(const OggState&) = delete;
    OggState& operator=(const OggState&) = delete;

    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamStarted = false;
};

std::optional<OggStreamContents> failure(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

std::optional<OggStreamContents> readOggStream(const QByteArray& bytes, QString* error)
{
    OggState state;
    char* buffer = ogg_sync_buffer(&state.sync, bytes.size());
    if (!buffer)
        return failure(error, QStringLiteral("Ogg buffer unavailable"));
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    ogg_sync_wrote(&state.sync, bytes.size());

    OggStreamContents contents;
    qsizetype consumed = 0;
    ogg_page page{};
    for (;;) {
        const int result = ogg_sync_pageout(&state.sync, &page);
        if (result == 0)
            break;
        if (result < 0)
            return failure(error,
                           QStringLiteral("Ogg bytes out of sync (no capture pattern or a bad checksum) after ")
                               + QString::number(consumed) + QStringLiteral(" bytes"));
        consumed += page.header_len + page.body_len;
        OggPageInfo info;
        info.serialNumber = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        info.sequenceNumber = ogg_page_pageno(&page);
        info.granulePosition = ogg_page_granulepos(&page);
        info.beginsStream = ogg_page_bos(&page) != 0;
        info.endsStream = ogg_page_eos(&page) != 0;
        info.continuesPacket = ogg_page_continued(&page) != 0;
        info.packetCount = ogg_page_packets(&page);
        info.bytes = QByteArray(reinterpret_cast<const char*>(page.header), page.header_len)
            + QByteArray(reinterpret_cast<const char*>(page.body), page.body_len);
        if (!state.streamStarted) {
            ogg_stream_init(&state.stream, ogg_page_serialno(&page));
            state.streamStarted = true;
        } else if (info.serialNumber != contents.pages.front().serialNumber) {
            return failure(error, QStringLiteral("A second Ogg serial number"));
        }
        if (ogg_stream_pagein(&state.stream, &page) != 0)
            return failure(error, QStringLiteral("Ogg page refused by its stream"));
        contents.pages.push_back(std::move(info));
        ogg_packet packet{};
        for (;;) {
            const int got = ogg_stream_packetout(&state.stream, &packet);
            if (got == 0)
                break;
            if (got < 0)
                return failure(error,
                               QStringLiteral("An Ogg page is missing before page ")
                                   + QString::number(contents.pages.back().sequenceNumber));
            contents.packets.push_back({QByteArray(reinterpret_cast<const char*>(packet.packet), packet.bytes),
                                        packet.granulepos, packet.e_o_s != 0});
        }
    }
    if (consumed != bytes.size())
        return failure(error, QString::number(bytes.size() - consumed) + QStringLiteral(" bytes after the last page"));
    return contents;
}

} // namespace Platform
