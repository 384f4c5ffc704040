#include "ShortcutsKit/carbon_hot_key_eligibility.h"

#include <gtest/gtest.h>

namespace ShortcutsKit::CarbonHotKeyEligibility {
namespace {

struct Case
{
    const char* name;
    KeyComboPtr combo;
    bool consumed;
    std::optional<Rejection> expected;
};

TEST(CarbonHotKeyEligibility, Rules)
{
    const ModifierSpec commandRight(Modifier::command, KeySide::right);
    const Case cases[] = {
        {"control+A", KeyCombo::make(0, 0x1000), true, std::nullopt},
        {"command+shift+K", KeyCombo::make(40, 0x300), true, std::nullopt},
        {"right command+K", KeyCombo::fromSpecs(40, {commandRight}, std::nullopt, false), true, std::nullopt},
        {"shift+option+K", KeyCombo::make(40, 0x0A00), true, Rejection::textProducingModifiersOnly},
        {"shift+K", KeyCombo::make(40, 0x200), true, Rejection::textProducingModifiersOnly},
        {"command+fn+K", KeyCombo::make(40, 0x20100), true, Rejection::unsupportedModifier},
        {"command+caps lock+K", KeyCombo::make(40, 0x500), true, Rejection::unsupportedModifier},
        {"F5", KeyCombo::make(96, 0), true, Rejection::noModifiers},
        {"fn alone", KeyCombo::make(63, 0), true, Rejection::noModifiers},
        {"right command alone", KeyCombo::make(54, 0), true, Rejection::modifierOnly},
        {"doubled option", KeyCombo::doubled(EventModifierFlag::option), true, Rejection::doubledModifier},
        {"key code 128", KeyCombo::make(128, 0x100), true, Rejection::keyCodeOutOfRange},
        {"command+K not consumed", KeyCombo::make(40, 0x100), false, Rejection::notConsumed},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.combo) << c.name;
        EXPECT_EQ(rejection(*c.combo, c.consumed), c.expected) << c.name;
    }
}

TEST(CarbonHotKeyEligibility, DoubledSpecAloneRejects)
{
    // Read from a stored form that carries a doubled spec without the doubled flag.
    const auto combo = KeyCombo::fromJson(QJsonObject{
        {QStringLiteral("keyCode"), 40},
        {QStringLiteral("modifiers"), 0x100},
        {QStringLiteral("doubledModifiers"), false},
        {QStringLiteral("modifierSpecs"), QJsonArray{}},
        {QStringLiteral("doubledSpec"), QJsonObject{{QStringLiteral("modifier"), QStringLiteral("command")}}},
    });
    EXPECT_FALSE(combo->doubledModifiers());
    EXPECT_EQ(rejection(*combo, true), Rejection::doubledModifier);
}

TEST(CarbonHotKeyEligibility, RawValues)
{
    EXPECT_EQ(allRejections().size(), 7u);
    for (const Rejection r : allRejections())
        EXPECT_EQ(rejectionFromRawValue(rawValue(r)), r);
    EXPECT_EQ(rawValue(Rejection::textProducingModifiersOnly), QStringLiteral("text_producing_modifiers_only"));
    EXPECT_EQ(rejectionFromRawValue(QStringLiteral("modifierOnly")), std::nullopt);
}

} // namespace
} // namespace ShortcutsKit::CarbonHotKeyEligibility
