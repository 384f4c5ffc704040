// An Ogg stream as the voice-typing stand-in takes its audio apart. Refused with a reason, or
// taken as pages that are, end to end, exactly the input, all of one serial number, with no more
// packets than the pages end and no more packet bytes than the input has.
#include "Platform/OpusCodec/ogg_packet_reader.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<Platform::OggStreamContents> stream = Platform::readOggStream(bytes, &error);
    if (!stream) {
        if (error.isEmpty())
            fail("refused without a reason", bytes);
        return 0;
    }
    QByteArray pages;
    qint64 ended = 0;
    for (const Platform::OggPageInfo& page : stream->pages) {
        if (page.serialNumber != stream->pages.front().serialNumber)
            fail("pages of two serial numbers", bytes);
        pages += page.bytes;
        ended += page.packetCount;
    }
    if (pages != bytes)
        fail("pages that are not the input end to end", bytes);
    qint64 packetBytes = 0;
    for (const Platform::OggPacketInfo& packet : stream->packets)
        packetBytes += packet.data.size();
    if (qint64(stream->packets.size()) > ended || packetBytes > bytes.size())
        fail("more packets or packet bytes than the pages hold", bytes);
    // Read again it is the same stream: nothing is left over in the reader.
    const auto again = Platform::readOggStream(bytes);
    if (!again || again->packets.size() != stream->packets.size() || again->pages.size() != stream->pages.size())
        fail("read twice as two streams", bytes);
    return 0;
}
