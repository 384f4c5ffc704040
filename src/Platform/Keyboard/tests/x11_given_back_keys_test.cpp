// Which keys our grab took go back to the focus: only to the window they were typed in, and
// only soon after.

#include "Platform/Keyboard/x11_given_back_keys_p.h"

#include <gtest/gtest.h>

namespace Platform::Keyboard::X11 {
namespace {

TEST(GivenBackKeysTest, AKeyGoesBackOnlyToItsWindowAndOnlySoonAfterItWasTyped)
{
    constexpr unsigned long editor = 0x1200007;
    constexpr unsigned long terminal = 0x1600022;
    const std::uint32_t within = std::uint32_t(giveBackWithin.count());
    struct Case
    {
        const char* name;
        std::uint32_t typedAt;
        unsigned long focusNow;
        std::optional<std::uint32_t> serverNow;
        bool givenBack;
    };
    const Case cases[] = {
        {"at once, the focus still there", 5000, editor, 5000, true},
        {"a moment later", 5000, editor, 5040, true},
        {"just within the limit", 5000, editor, 5000 + within, true},
        {"just past the limit", 5000, editor, 5001 + within, false},
        {"seconds later, the focus still there", 5000, editor, 9000, false},
        {"at once, the focus gone to another window", 5000, terminal, 5000, false},
        {"seconds later, the focus gone to another window", 5000, terminal, 9000, false},
        {"the server's clock wrapped round since", 0xFFFFFFF0u, editor, 0x20, true},
        {"typed after the moment the focus was asked", 5000, editor, 4990, true},
        {"the server's clock unknown, the focus still there", 5000, editor, std::nullopt, true},
        {"the server's clock unknown, the focus gone", 5000, terminal, std::nullopt, false},
    };
    for (const Case& key : cases) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(givesBack(key.typedAt, editor, FocusNow{key.focusNow, key.serverNow}), key.givenBack);
    }
}

} // namespace
} // namespace Platform::Keyboard::X11
