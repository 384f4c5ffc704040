#include "ShortcutsKit/consumed_combos.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

constexpr int kSpace = 49;
constexpr int kK = 40;
constexpr int optionMods = CarbonModifier::option;

ConsumedComboSpec spec(int keyCode, int carbon, std::vector<ModifierSpec> specs)
{
    return ConsumedComboSpec::make(keyCode, carbon, std::move(specs));
}

TEST(RequiredNXMask, OnlySidedNonFnSpecsRequireTheirSidesBit)
{
    const ConsumedComboSpec made = spec(kSpace, CarbonModifier::option | CarbonModifier::command | CarbonModifier::fn,
                                        {{Modifier::option, KeySide::right},
                                         {Modifier::command, KeySide::either},
                                         {Modifier::function, KeySide::left},
                                         {Modifier::control, KeySide::right}});
    const std::vector<RequiredNXMask> expected{{Modifier::option, KeySide::right, 0x40},
                                               {Modifier::control, KeySide::right, 0x2000}};
    EXPECT_EQ(made.requiredNXMaskBySpec, expected);

    EXPECT_EQ(RequiredNXMask::forSpec({Modifier::command, KeySide::left})->mask, 0x08u);
    EXPECT_EQ(RequiredNXMask::forSpec({Modifier::shift, KeySide::right})->mask, 0x04u);
    EXPECT_EQ(RequiredNXMask::forSpec({Modifier::control, KeySide::left})->mask, 0x01u);
}

TEST(RequiredNXMask, EqualValuesHashAlike)
{
    const RequiredNXMask a{Modifier::option, KeySide::left, 0x20};
    const RequiredNXMask b{Modifier::option, KeySide::left, 0x20};
    const RequiredNXMask c{Modifier::option, KeySide::right, 0x20};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    QSet<ConsumedComboSpec> specs{spec(kK, optionMods, {{Modifier::option, KeySide::left}}),
                                  spec(kK, optionMods, {{Modifier::option, KeySide::left}})};
    EXPECT_EQ(specs.size(), 1);
}

struct MatchCase
{
    const char* name;
    std::vector<ConsumedComboSpec> specs;
    int keyCode;
    int carbon;
    std::uint64_t rawFlags;
    bool matches;
};

TEST(ConsumedSpecStore, MatchesWhenTheRequiredSideAloneIsHeld)
{
    const ConsumedComboSpec leftOption = spec(kSpace, optionMods, {{Modifier::option, KeySide::left}});
    const ConsumedComboSpec rightOption = spec(kSpace, optionMods, {{Modifier::option, KeySide::right}});
    const ConsumedComboSpec eitherOption = spec(kSpace, optionMods, {{Modifier::option, KeySide::either}});
    const std::vector<MatchCase> cases{
        {"empty store", {}, kSpace, optionMods, 0x40, true},
        {"no spec for the key", {leftOption}, kK, optionMods, 0x40, true},
        {"no spec for the mask", {leftOption}, kSpace, CarbonModifier::command, 0x40, true},
        {"left required, left held", {leftOption}, kSpace, optionMods, 0x20, true},
        {"left required, right held", {leftOption}, kSpace, optionMods, 0x40, false},
        {"left required, both held", {leftOption}, kSpace, optionMods, 0x60, false},
        {"right required, right held", {rightOption}, kSpace, optionMods, 0x40, true},
        {"right required, left held", {rightOption}, kSpace, optionMods, 0x20, false},
        {"either side", {eitherOption}, kSpace, optionMods, 0x60, true},
        {"two specs, the second holds", {leftOption, rightOption}, kSpace, optionMods, 0x40, true},
        {"right control, left held",
         {spec(kK, CarbonModifier::control, {{Modifier::control, KeySide::right}})},
         kK,
         CarbonModifier::control,
         0x01,
         false},
        {"right control, right held",
         {spec(kK, CarbonModifier::control, {{Modifier::control, KeySide::right}})},
         kK,
         CarbonModifier::control,
         0x2000,
         true},
    };
    for (const MatchCase& c : cases) {
        const ConsumedSpecStore store{c.specs};
        EXPECT_EQ(store.matches(c.keyCode, c.carbon, c.rawFlags), c.matches) << c.name;
    }
}

TEST(ConsumedSpecStore, SideMismatchesNameTheObservedSide)
{
    const ConsumedSpecStore store{{spec(kSpace, optionMods | CarbonModifier::command,
                                        {{Modifier::option, KeySide::left}, {Modifier::command, KeySide::right}})}};
    const int mods = optionMods | CarbonModifier::command;
    // Both option keys: either; only the left command key: left.
    const std::vector<SideMismatch> both{{Modifier::option, KeySide::left, KeySide::either},
                                         {Modifier::command, KeySide::right, KeySide::left}};
    EXPECT_EQ(store.sideMismatches(kSpace, mods, 0x60 | 0x08), both);
    // Right option held, command side bits absent: only option is reported.
    const std::vector<SideMismatch> optionOnly{{Modifier::option, KeySide::left, KeySide::right}};
    EXPECT_EQ(store.sideMismatches(kSpace, mods, 0x40), optionOnly);
    EXPECT_TRUE(store.sideMismatches(kSpace, mods, 0x20 | 0x10).empty());
    EXPECT_TRUE(store.sideMismatches(kK, mods, 0x40).empty());
}

} // namespace
} // namespace ShortcutsKit
