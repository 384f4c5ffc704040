#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace vorela {

namespace {

constexpr std::array<std::uint32_t, 256> makeChecksumTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> checksumTable = makeChecksumTable();

constexpr std::uint8_t firstPage = 0x02;
constexpr std::uint8_t lastPage = 0x04;
constexpr qsizetype pageHeaderSize = 27;

QByteArray opusHead(std::uint32_t inputSampleRate)
{
    QByteArray head(19, '\0');
    char* p = head.data();
    std::memcpy(p, "OpusHead", 8);
    p[8] = 1; // version
    p[9] = 1; // channels
    qToLittleEndian<std::uint16_t>(OpusOggEncoder::preSkip, p + 10);
    qToLittleEndian<std::uint32_t>(inputSampleRate, p + 12);
    // Output gain 0 and mapping family 0 are already zero.
    return head;
}

QByteArray opusTags()
{
    static constexpr char vendor[] = "vorela-macos";
    constexpr std::uint32_t vendorSize = sizeof(vendor) - 1;
    QByteArray tags(8 + 4 + qsizetype(vendorSize) + 4, '\0');
    char* p = tags.data();
    std::memcpy(p, "OpusTags", 8);
    qToLittleEndian<std::uint32_t>(vendorSize, p + 8);
    std::memcpy(p + 12, vendor, vendorSize);
    // No user comments: the count stays zero.
    return tags;
}

qsizetype lacingValues(const QByteArray& packet)
{
    return packet.size() / 255 + 1;
}

// Appends one page holding `packets`, which together take `lacing` lacing values (at most 255).
void appendPage(QByteArray& out, std::uint8_t headerType, std::int64_t granulePosition, std::uint32_t serialNumber,
                std::uint32_t sequenceNumber, std::span<const QByteArray> packets, qsizetype lacing)
{
    qsizetype bodySize = 0;
    for (const QByteArray& packet : packets)
        bodySize += packet.size();
    const qsizetype start = out.size();
    out.resize(start + pageHeaderSize + lacing + bodySize);
    char* page = out.data() + start;
    std::memcpy(page, "OggS", 4);
    page[4] = 0;
    page[5] = static_cast<char>(headerType);
    qToLittleEndian<std::int64_t>(granulePosition, page + 6);
    qToLittleEndian<std::uint32_t>(serialNumber, page + 14);
    qToLittleEndian<std::uint32_t>(sequenceNumber, page + 18);
    qToLittleEndian<std::uint32_t>(0, page + 22);
    page[26] = static_cast<char>(lacing);
    char* segments = page + pageHeaderSize;
    char* body = segments + lacing;
    for (const QByteArray& packet : packets) {
        for (qsizetype n = packet.size() / 255; n > 0; --n)
            *segments++ = static_cast<char>(255);
        *segments++ = static_cast<char>(packet.size() % 255);
        if (!packet.isEmpty())
            std::memcpy(body, packet.constData(), static_cast<size_t>(packet.size()));
        body += packet.size();
    }
    const std::uint32_t checksum = oggPageChecksum(QByteArrayView(page, pageHeaderSize + lacing + bodySize));
    qToLittleEndian<std::uint32_t>(checksum, page + 22);
}

} // namespace

std::uint32_t oggPageChecksum(QByteArrayView bytes)
{
    std::uint32_t crc = 0;
    for (const char c : bytes)
        crc = (crc << 8) ^ checksumTable[((crc >> 24) ^ static_cast<std::uint8_t>(c)) & 0xff];
    return crc;
}

OpusOggEncoder::OpusOggEncoder() : OpusOggEncoder(Platform::makeOpusVoiceEncoder()) {}

OpusOggEncoder::OpusOggEncoder(std::unique_ptr<Platform::OpusFrameEncoder> frameEncoder)
    : m_frameEncoder(std::move(frameEncoder))
{
}

std::vector<QByteArray> OpusOggEncoder::encodePackets(const QByteArray& pcmData)
{
    std::vector<QByteArray> packets;
    if (pcmData.size() < 2)
        return packets;
    const qsizetype sampleCount = pcmData.size() / 2;
    m_frameEncoder->reset();
    packets.reserve(
        static_cast<size_t>((sampleCount + Platform::opusVoiceFrameSamples - 1) / Platform::opusVoiceFrameSamples));
    std::array<std::int16_t, Platform::opusVoiceFrameSamples> frame{};
    for (qsizetype offset = 0; offset < sampleCount; offset += Platform::opusVoiceFrameSamples) {
        const qsizetype n = std::min<qsizetype>(Platform::opusVoiceFrameSamples, sampleCount - offset);
        // Samples in little-endian order, as recorded; the frame array is aligned, the bytes not.
        for (qsizetype i = 0; i < n; ++i)
            frame[static_cast<size_t>(i)] = qFromLittleEndian<std::int16_t>(pcmData.constData() + 2 * (offset + i));
        QByteArray packet = m_frameEncoder->encodeFrame(std::span<const std::int16_t>(frame.data(), size_t(n)));
        if (!packet.isEmpty())
            packets.push_back(std::move(packet));
    }
    return packets;
}

QByteArray OpusOggEncoder::makeOggStream(const std::vector<QByteArray>& packets, std::uint32_t inputSampleRate)
{
    // Uniform over 0 ... 2^32 - 2.
    return makeOggStream(packets, inputSampleRate, QRandomGenerator::system()->bounded(0xFFFFFFFFu));
}

QByteArray OpusOggEncoder::makeOggStream(const std::vector<QByteArray>& packets, std::uint32_t inputSampleRate,
                                         std::uint32_t serialNumber)
{
    const QByteArray head = opusHead(inputSampleRate);
    const QByteArray tags = opusTags();
    qsizetype size = 3 * (pageHeaderSize + 1) + head.size() + tags.size();
    for (const QByteArray& packet : packets)
        size += lacingValues(packet) + packet.size() + pageHeaderSize; // at most a page a packet
    QByteArray out;
    out.reserve(size);

    std::uint32_t sequence = 0;
    appendPage(out, firstPage, 0, serialNumber, sequence++, std::span<const QByteArray>(&head, 1), 1);
    appendPage(out, 0x00, 0, serialNumber, sequence++, std::span<const QByteArray>(&tags, 1), 1);
    if (packets.empty()) {
        appendPage(out, lastPage, 0, serialNumber, sequence, {}, 0);
        return out;
    }

    std::int64_t granule = preSkip + samplesPerPacket;
    size_t pageStart = 0;
    qsizetype lacing = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const qsizetype needed = lacingValues(packets[i]);
        if (i > pageStart && lacing + needed > 255) {
            appendPage(out, 0x00, granule - samplesPerPacket, serialNumber, sequence++,
                       std::span<const QByteArray>(packets).subspan(pageStart, i - pageStart), lacing);
            pageStart = i;
            lacing = 0;
        }
        lacing += needed;
        if (i + 1 == packets.size())
            appendPage(out, lastPage, granule, serialNumber, sequence++,
                       std::span<const QByteArray>(packets).subspan(pageStart), lacing);
        granule += samplesPerPacket;
    }
    return out;
}

} // namespace vorela
