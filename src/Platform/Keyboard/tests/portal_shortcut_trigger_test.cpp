// A combination and the portal's trigger forms, both ways.
#include "Platform/Keyboard/portal_shortcut_trigger.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform::Keyboard;

constexpr int ctrl = CarbonMask::control;
constexpr int alt = CarbonMask::option;
constexpr int shift = CarbonMask::shift;
constexpr int meta = CarbonMask::command;

struct TriggerCase
{
    Combination combination;
    const char* trigger;
    // As the desktop writes it back.
    const char* description;
};

class PortalTrigger : public ::testing::TestWithParam<TriggerCase>
{
};

TEST_P(PortalTrigger, TheCombinationIsRegisteredAndReadBackAsItself)
{
    const TriggerCase& c = GetParam();
    EXPECT_EQ(portalTriggerOf(c.combination), std::optional<std::string>(c.trigger));
    EXPECT_EQ(combinationOfTriggerDescription(c.description), std::optional<Combination>(c.combination));
}

INSTANTIATE_TEST_SUITE_P(Keys, PortalTrigger,
                         ::testing::Values(TriggerCase{{38, ctrl | alt}, "CTRL+ALT+J", "Ctrl+Alt+J"},
                                           // Modifiers in one order whatever order they were given in.
                                           TriggerCase{{9, meta | ctrl}, "CTRL+LOGO+V", "Meta+Ctrl+V"},
                                           TriggerCase{{0, meta | shift}, "SHIFT+LOGO+A", "Meta+Shift+A"},
                                           TriggerCase{{49, ctrl | alt}, "CTRL+ALT+SPACE", "Ctrl+Alt+Space"},
                                           TriggerCase{{96, alt | shift}, "ALT+SHIFT+F5", "Alt+Shift+F5"},
                                           TriggerCase{{116, ctrl | alt}, "CTRL+ALT+PAGE_UP", "Ctrl+Alt+PgUp"},
                                           TriggerCase{{53, ctrl | alt}, "CTRL+ALT+ESCAPE", "Ctrl+Alt+Esc"},
                                           TriggerCase{{47, ctrl | alt}, "CTRL+ALT+PERIOD", "Ctrl+Alt+."},
                                           TriggerCase{{42, ctrl}, "CTRL+BACKSLASH", "Ctrl+\\"},
                                           TriggerCase{{29, alt}, "ALT+0", "Alt+0"},
                                           // A lone key is a trigger too.
                                           TriggerCase{{111, 0}, "F12", "F12"}));

TEST(PortalTriggerLimits, WhatThePortalCannotExpressHasNoTrigger)
{
    // fn (Right Control here), a modifier key on its own, a key without a keysym name.
    EXPECT_EQ(portalTriggerOf({49, CarbonMask::fn}), std::nullopt);
    EXPECT_EQ(portalTriggerOf({KeyCode::fn, 0}), std::nullopt);
    EXPECT_EQ(portalTriggerOf({KeyCode::leftOption, 0}), std::nullopt);
    EXPECT_EQ(portalTriggerOf({KeyCode::rightShift, ctrl}), std::nullopt);
    EXPECT_EQ(portalTriggerOf({10, ctrl}), std::nullopt);
}

TEST(PortalTriggerLimits, AnUnknownDescriptionReadsAsNothing)
{
    for (const char* text : {"", "Ctrl+", "Hyper+J", "Ctrl+Alt+Launch (1)", "Ctrl+Alt+J, Ctrl+K"})
        EXPECT_EQ(combinationOfTriggerDescription(text), std::nullopt) << text;
    // Case does not matter to the names.
    EXPECT_EQ(combinationOfTriggerDescription("ctrl+alt+space"), std::optional<Combination>({49, ctrl | alt}));
}

} // namespace
