// The ducking journal as a restart finds it. Whatever the file, no more entries are taken than it
// has lines after its header, each with as many ducked as original volumes, none above the sound
// server's maximum; and the entries taken, written again, read back the same. A second journal
// built from the input's bytes (any names, volumes and flags the ducker can record) reads back
// as written, and with its last line cut short, loses that entry alone.
#include "Platform/AudioDucking/duck_journal.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <pulse/volume.h>

#include <cstdint>
#include <cstring>

namespace {

using Platform::DuckedStream;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

// The input read as recorded streams: a few fixed bytes per stream, then its names' text.
struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool empty() const { return at >= size; }
    std::uint32_t take(size_t n)
    {
        std::uint32_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value = value << 8 | (at < size ? data[at++] : 0u);
        return value;
    }
    QString text()
    {
        const size_t length = std::min<size_t>(take(1) % 24, size - std::min(at, size));
        const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
        return value;
    }
};

std::vector<DuckedStream> recorded(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    std::vector<DuckedStream> streams;
    while (!in.empty() && streams.size() < 16) {
        DuckedStream s;
        s.serverCookie = in.take(4);
        s.sinkInput = in.take(4);
        const std::uint32_t flags = in.take(1);
        s.muteMode = flags & 1;
        s.originalMute = flags & 2;
        s.duckedMute = flags & 4;
        const size_t channels = 1 + (flags >> 3) % PA_CHANNELS_MAX;
        for (size_t c = 0; c < channels && !in.empty(); ++c) {
            s.originalVolume.push_back(in.take(3) % (PA_VOLUME_MAX + 1));
            s.duckedVolume.push_back(in.take(3) % (PA_VOLUME_MAX + 1));
        }
        if (s.originalVolume.empty()) {
            s.originalVolume.push_back(PA_VOLUME_NORM);
            s.duckedVolume.push_back(PA_VOLUME_MUTED);
        }
        s.application = in.text();
        s.restoreKey = in.text();
        streams.push_back(std::move(s));
    }
    return streams;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<DuckedStream> found = Platform::decodeDuckJournal(bytes);
    if (qsizetype(found.size()) > qsizetype(bytes.count('\n')) - 1 && !found.empty())
        fail("more entries than lines", bytes);
    for (const DuckedStream& s : found) {
        if (s.originalVolume.empty() || s.originalVolume.size() != s.duckedVolume.size()
            || s.originalVolume.size() > PA_CHANNELS_MAX)
            fail("an entry whose volumes do not pair", bytes);
        for (size_t c = 0; c < s.originalVolume.size(); ++c)
            if (s.originalVolume[c] > PA_VOLUME_MAX || s.duckedVolume[c] > PA_VOLUME_MAX)
                fail("a volume above the server's maximum", bytes);
    }
    if (!found.empty() && Platform::decodeDuckJournal(Platform::encodeDuckJournal(found)) != found)
        fail("taken entries written again read back as others", bytes);

    const std::vector<DuckedStream> streams = recorded(data, size);
    const QByteArray journal = Platform::encodeDuckJournal(streams);
    if (Platform::decodeDuckJournal(journal) != streams)
        fail("a written journal read back as another", journal);
    if (!streams.empty()) {
        // A write cut off before its last line ended.
        const std::vector<DuckedStream> cut = Platform::decodeDuckJournal(journal.left(journal.size() - 1));
        if (cut != std::vector<DuckedStream>(streams.begin(), streams.end() - 1))
            fail("a torn last line changed the other entries", journal);
    }
    return 0;
}
