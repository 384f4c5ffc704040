// Another owner's answers to the clipboard, as our reader takes them. The first byte picks what
// the rest is: a TARGETS list, which reads as every offered atom once, None left out, in the order
// offered; or the reads of our receiving property, a value or an INCR transfer of chunks, each
// read "flags, length, bytes" (flags: 1 the read fails, 2 the value is an INCR announcement, 4
// more bytes are left on the server, 8 the next chunk does not come; 0x30 the format). What is
// taken is never null nor over the cap: the value read, or the chunks up to the empty one joined
// in order; a value too large to read whole is deleted, and refused.
#include "Platform/Clipboard/x11_clipboard_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>
#include <set>

namespace {

using namespace Platform::Clipboard;

constexpr Atom incr = 0x1a5;

[[noreturn]] void fail(const char* what, const uint8_t* data, size_t size)
{
    fdn::fuzz::fail(what, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toHex());
}

void checkTargets(const uint8_t* data, size_t size, const uint8_t* input, size_t inputSize)
{
    const QByteArray list(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<Atom> offered = offeredTargets(list);
    std::vector<Atom> expected;
    std::set<Atom> seen;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        Atom atom = 0;
        std::memcpy(&atom, data + at, 4);
        if (atom != 0 && seen.insert(atom).second)
            expected.push_back(atom);
    }
    if (offered != expected)
        fail("the offered targets read as another list", input, inputSize);
}

struct Transfer
{
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    bool chunkLost = false;
    int reads = 0;
    bool dropped = false;
    bool failedRead = false;
    bool overRead = false; // the last read had bytes left or was over the cap
    std::vector<PropertyReply> taken{}; // the reads, in order
};

void checkTransfer(const uint8_t* data, size_t size, const uint8_t* input, size_t inputSize)
{
    if (size == 0)
        return;
    static const qint64 caps[] = {0, 3, 64, 1000, 100LL * 1024 * 1024};
    const qint64 cap = caps[data[0] % std::size(caps)];
    Transfer transfer{data + 1, data + size};

    auto read = [&]() -> std::optional<PropertyReply> {
        ++transfer.reads;
        if (transfer.end - transfer.at < 2) {
            transfer.failedRead = true;
            return std::nullopt;
        }
        const uint8_t flags = transfer.at[0];
        const size_t length = std::min<size_t>(transfer.at[1], size_t(transfer.end - transfer.at - 2));
        const uint8_t* bytes = transfer.at + 2;
        transfer.at += 2 + length;
        transfer.chunkLost = flags & 8;
        if (flags & 1) {
            transfer.failedRead = true;
            return std::nullopt;
        }
        static const int formats[] = {0, 8, 16, 32};
        PropertyReply reply{flags & 2 ? incr : Atom(31 + (flags >> 6)), formats[(flags >> 4) & 3], flags & 4 ? 1u : 0u,
                            QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length))};
        transfer.overRead = reply.bytesAfter > 0 || reply.value.size() > cap;
        transfer.taken.push_back(reply);
        return reply;
    };
    auto nextChunk = [&] { return !transfer.chunkLost && transfer.at < transfer.end; };
    auto dropOver = [&] {
        if (transfer.dropped || !transfer.overRead)
            fail("deleted a value that was not too large, or twice", input, inputSize);
        transfer.dropped = true;
    };

    const std::optional<Fetched> fetched = receiveProperty(incr, cap, read, nextChunk, dropOver);
    if (transfer.overRead != transfer.dropped)
        fail("a value too large to read whole was left on the server", input, inputSize);
    if (!fetched) {
        qint64 joined = 0;
        for (size_t i = 1; i < transfer.taken.size(); ++i)
            joined += transfer.taken[i].value.size();
        if (!transfer.failedRead && !transfer.dropped && !transfer.chunkLost && transfer.at < transfer.end
            && joined <= cap)
            fail("refused a transfer that came whole within the cap", input, inputSize);
        return;
    }
    if (fetched->data.isNull() || fetched->data.size() > cap)
        fail("took a null value or one over the cap", input, inputSize);
    if (transfer.taken.empty() || transfer.dropped || transfer.failedRead)
        fail("took a value from a failed or refused read", input, inputSize);
    const PropertyReply& first = transfer.taken.front();
    if (first.type != incr) {
        if (transfer.reads != 1 || fetched->data != first.value || fetched->type != first.type
            || fetched->format != (first.format ? first.format : 8))
            fail("a plain value read as another", input, inputSize);
        return;
    }
    QByteArray joined("");
    Fetched last;
    for (size_t i = 1; i + 1 < transfer.taken.size(); ++i) {
        joined += transfer.taken[i].value;
        last.type = transfer.taken[i].type;
        last.format = transfer.taken[i].format ? transfer.taken[i].format : 8;
    }
    if (transfer.taken.size() < 2 || !transfer.taken.back().value.isEmpty())
        fail("an INCR transfer taken before its empty chunk", input, inputSize);
    if (fetched->data != joined || fetched->type != last.type || fetched->format != last.format)
        fail("an INCR transfer read as other than its chunks joined", input, inputSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        checkTransfer(data + 1, size - 1, data, size);
    else
        checkTargets(data + 1, size - 1, data, size);
    return 0;
}
