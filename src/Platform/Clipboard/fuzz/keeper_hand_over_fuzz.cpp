// What the clipboard keeper reads on its standard input. Only a whole encoding is taken, and what
// is taken is written again byte for byte as it came, with no more flavours than the bytes can hold.
#include "Platform/Clipboard/clipboard_keeper.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

// Magic, window and count; then per flavour three sizes and the format.
constexpr qsizetype headerBytes = 12;
constexpr qsizetype flavourBytes = 3 * 8 + 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Platform::Clipboard;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<KeeperHandOver> handOver = decodeKeeperHandOver(bytes);
    if (!handOver)
        return 0;
    if (qsizetype(handOver->item.size()) > (bytes.size() - headerBytes) / flavourBytes)
        fail("more flavours than the bytes hold", bytes);
    for (const ClipboardFlavor& flavor : handOver->item)
        if (flavor.format != 8 && flavor.format != 16 && flavor.format != 32)
            fail("took a format X does not have", bytes);
    if (encodeKeeperHandOver(*handOver) != bytes)
        fail("written again as other bytes", bytes);
    if (decodeKeeperHandOver(encodeKeeperHandOver(*handOver)) != handOver)
        fail("written hand-over read back as another", bytes);
    return 0;
}
