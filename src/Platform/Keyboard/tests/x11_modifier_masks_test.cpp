// The modifier states a passive grab of a combination must cover, from the server's masks.

#include "Platform/Keyboard/x11_modifier_masks_p.h"

#include <gtest/gtest.h>

namespace Platform::Keyboard::X11 {
namespace {

constexpr int space = 49;

TEST(ModifierMasksTest, ACombinationIsGrabbedInEveryLockStateAndWithEachOptionKey)
{
    ModifierMasks masks;
    masks.command = Mod4Mask;
    masks.option = {Mod1Mask, Mod5Mask};
    masks.numLock = Mod2Mask;
    const unsigned lock = LockMask;
    const unsigned num = Mod2Mask;
    struct Case
    {
        Combination combination;
        std::vector<unsigned> variants;
    };
    const Case cases[] = {
        {{space, 0}, {0, lock, num, lock | num}},
        {{space, CarbonMask::fn}, {ControlMask, ControlMask | lock, ControlMask | num, ControlMask | lock | num}},
        {{space, CarbonMask::control | CarbonMask::fn},
         {ControlMask, ControlMask | lock, ControlMask | num, ControlMask | lock | num}},
        {{space, CarbonMask::command | CarbonMask::shift},
         {Mod4Mask | ShiftMask, Mod4Mask | ShiftMask | lock, Mod4Mask | ShiftMask | num,
          Mod4Mask | ShiftMask | lock | num}},
        {{space, CarbonMask::option},
         {Mod1Mask, Mod1Mask | lock, Mod1Mask | num, Mod1Mask | lock | num, Mod5Mask, Mod5Mask | lock, Mod5Mask | num,
          Mod5Mask | lock | num}},
        // Modifiers are never withheld, and a key the server has no code for cannot be grabbed.
        {{KeyCode::leftOption, CarbonMask::command}, {}},
        {{200, CarbonMask::command}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(masks.variantsOf(c.combination), c.variants)
            << "key " << c.combination.keyCode << " modifiers " << c.combination.carbonModifiers;
    }
}

TEST(ModifierMasksTest, ANumLockOnTheLockModifierAddsNoSecondVariant)
{
    ModifierMasks masks;
    masks.numLock = LockMask;
    EXPECT_EQ(masks.variantsOf({space, CarbonMask::shift}), (std::vector<unsigned>{ShiftMask, ShiftMask | LockMask}));
}

} // namespace
} // namespace Platform::Keyboard::X11
