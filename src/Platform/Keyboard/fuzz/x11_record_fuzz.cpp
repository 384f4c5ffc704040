// What the record context hands over, as other clients' requests and the server's events may
// make it: a run of data, each a category, a client and bytes of any length, now and then our own
// passive grab firing between them. No byte past a datum is read (each sits in a buffer of its own
// size), the foreign grab is reported only when it changes and never held by this process, and a
// key event's source is the hardware, a synthesizing client's pid or unknown, never this process.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/Keyboard/x11_record_decoder_p.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace {

using fdn::fuzz::fail;
using namespace Platform::Keyboard;
using namespace Platform::Keyboard::X11;

constexpr std::int64_t ownPid = 100;
constexpr int xtestOpcode = 132;
constexpr int xiOpcode = 131;

// Clients 0..7 (in the id_base bits): 0 cannot be told, 1 is this process, the others pids 1002..1007.
std::int64_t pidOfClient(RecordDecoder::Client client)
{
    const std::uint32_t index = client >> 21;
    if (index == 0)
        return 0;
    if (index == 1)
        return ownPid;
    return 1000 + std::int64_t(index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::optional<ForeignGrab> reported;
    RecordDecoder::Handlers handlers;
    handlers.queryPid = [](RecordDecoder::Client client) { return pidOfClient(client); };
    handlers.onKeyEvent = [](const KeyEvent& event) {
        if (event.sourcePid == ownPid)
            fail("a key of this process was delivered");
        if (event.sourcePid != 0 && event.sourcePid != -1 && (event.sourcePid < 1002 || event.sourcePid > 1007))
            fail("a key's source is no client's");
    };
    handlers.onForeignGrabChanged = [&reported](const ForeignGrab& change) {
        if (change == reported.value_or(ForeignGrab{}))
            fail("a foreign grab state was reported without a change");
        if (change.active && change.holderPid == ownPid)
            fail("this process counted as the foreign holder");
        if (!change.active && change.holderPid != 0)
            fail("an ended grab names a holder");
        reported = change;
    };
    RecordDecoder decoder(ownPid, handlers);
    RecordDecoder::Setup setup;
    setup.xtestOpcode = xtestOpcode;
    setup.xiOpcode = xiOpcode;
    setup.keyboards = {3, 8};
    setup.capsLocked = input.ConsumeBool();
    decoder.setUp(setup);

    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange(0, 15) == 0)
            decoder.keyboardProvedFree();
        const int category = input.ConsumeIntegralInRange(0, 6);
        const RecordDecoder::Client client = input.ConsumeIntegralInRange<std::uint32_t>(0, 7) << 21;
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
        const std::string bytes = input.ConsumeBytesAsString(length);
        auto datum = std::make_unique<unsigned char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), datum.get());
        decoder.decode(category, client, datum.get(), bytes.size());
    }
    return 0;
}
