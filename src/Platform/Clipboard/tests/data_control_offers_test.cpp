// The offers of a data-control device as its events tell them: which offer each selection holds
// with its types, and which are handed back to be destroyed, never one a selection still holds.
#include "Platform/Clipboard/data_control_offers_p.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace Platform::DataControl {
namespace {

using TestOffers = Offers<int>;

struct Introduce
{
    int offer;
    std::vector<QByteArray> types;
};
struct Select
{
    TestOffers::Which which;
    int offer;
};
using Event = std::variant<Introduce, Select>;

TEST(DataControlOffers, ASelectionHoldsItsOfferUntilNoneDoes)
{
    constexpr auto clipboard = TestOffers::clipboard;
    constexpr auto primary = TestOffers::primary;
    const struct
    {
        const char* name;
        std::vector<Event> events;
        std::vector<int> handedBack;
        std::vector<QByteArray> primaryTypes;
        std::vector<int> left;
    } cases[] = {
        {"each selection a new offer",
         {Introduce{1, {"text/plain"}}, Select{clipboard, 1}, Introduce{2, {"UTF8_STRING"}}, Select{clipboard, 2},
          Introduce{3, {"TEXT"}}, Select{primary, 3}},
         {1},
         {"TEXT"},
         {2, 3}},
        {"one offer sent for both selections",
         {Introduce{1, {"text/plain", "STRING"}}, Select{clipboard, 1}, Select{primary, 1}, Introduce{2, {}},
          Select{clipboard, 2}},
         {},
         {"text/plain", "STRING"},
         {2, 1}},
        {"the same offer selected again",
         {Introduce{1, {"text/plain"}}, Select{primary, 1}, Select{primary, 1}},
         {},
         {"text/plain"},
         {1}},
        {"a selection emptied", {Introduce{1, {"text/plain"}}, Select{primary, 1}, Select{primary, 0}}, {1}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestOffers offers;
        std::vector<int> handedBack;
        for (const Event& event : c.events) {
            if (const auto* introduce = std::get_if<Introduce>(&event)) {
                offers.introduce(introduce->offer);
                for (const QByteArray& type : introduce->types)
                    offers.addType(introduce->offer, type);
            } else {
                const auto& select = std::get<Select>(event);
                if (const auto replaced = offers.select(select.which, select.offer))
                    handedBack.push_back(*replaced);
            }
        }
        EXPECT_EQ(handedBack, c.handedBack);
        EXPECT_EQ(offers.current(primary).types, c.primaryTypes);
        EXPECT_EQ(offers.takeAll(), c.left);
    }
}

} // namespace
} // namespace Platform::DataControl
