// Any bytes as the events of a compositor's data-control device: new offers, their types, and
// the selections they become, in any order. Each selection holds the types announced for its
// offer; an offer handed back to be destroyed is held by no selection and handed back once, and
// as the device goes every offer still held is handed back, none twice.
#include "Platform/Clipboard/data_control_offers_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

using Platform::DataControl::Offers;

namespace {

using Offer = std::uintptr_t;

[[noreturn]] void fail(const char* what)
{
    fdn::fuzz::fail(what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Offers<Offer> offers;
    // What the events told, to check against.
    std::map<Offer, std::vector<QByteArray>> announced;
    std::set<Offer> introduced;
    std::set<Offer> destroyed;
    const auto destroy = [&](Offer offer) {
        if (!destroyed.insert(offer).second)
            fail("an offer is handed back twice");
        for (const auto which : {Offers<Offer>::clipboard, Offers<Offer>::primary})
            if (offers.current(which).offer == offer)
                fail("an offer still held by a selection is handed back");
    };
    Offer next = 1;
    for (size_t at = 0; at + 1 < size; at += 2) {
        const uint8_t event = data[at] % 4;
        const uint8_t argument = data[at + 1];
        switch (event) {
        case 0:
            // A new offer each time, as the protocol makes them.
            offers.introduce(next);
            introduced.insert(next);
            ++next;
            break;
        case 1: {
            if (next == 1)
                break;
            const Offer offer = 1 + argument % (next - 1);
            const QByteArray type = "type/" + QByteArray::number(argument % 7);
            offers.addType(offer, type);
            if (introduced.count(offer) && !destroyed.count(offer))
                announced[offer].push_back(type);
            break;
        }
        default: {
            const auto which = event == 2 ? Offers<Offer>::clipboard : Offers<Offer>::primary;
            // None, or any offer introduced so far, also one already selected.
            const Offer offer = argument % 5 == 0 || next == 1 ? 0 : 1 + argument % (next - 1);
            if (offer && destroyed.count(offer))
                break;
            const bool fresh = offer && introduced.erase(offer) > 0;
            if (const auto replaced = offers.select(which, offer))
                destroy(*replaced);
            if (fresh && offers.current(which).types != announced[offer])
                fail("a selection does not hold its offer's types");
            break;
        }
        }
    }
    for (const Offer offer : offers.takeAll())
        destroy(offer);
    return 0;
}
