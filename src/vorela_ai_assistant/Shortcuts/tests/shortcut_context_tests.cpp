#include "Shortcuts/shortcut_context.h"

#include <gtest/gtest.h>

using namespace vorela;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::KeySide;
using ShortcutsKit::Modifier;
using ShortcutsKit::ModifierSpec;
namespace DeviceMask = ShortcutsKit::NXDeviceModifierMask;

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

ShortcutContext context(const char* id, int keyCode, int modifiers, std::optional<std::uint64_t> flags = std::nullopt)
{
    ShortcutContext c;
    c.shortcut = ShortcutsKit::ShortcutIdentifier{QString::fromLatin1(id), keyCode, modifiers, false};
    c.detectedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
    c.observedRawFlags = flags;
    return c;
}

KeyComboPtr rightCommandA()
{
    return KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::command, KeySide::right)}, std::nullopt, false);
}

struct MatchCase
{
    const char* name;
    ShortcutContext context;
    KeyComboPtr combo;
    bool matches;
};

class ShortcutContextMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ShortcutContextMatchTest, Matches)
{
    EXPECT_EQ(GetParam().context.matches(GetParam().combo), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortcutContextMatchTest,
    ::testing::Values(
        // An unset combination matches nothing, not even key code 0 without modifiers.
        MatchCase{"UnsetMatchesNothing", context("key_0_mod_0", 0, 0), KeyCombo::empty(), false},
        MatchCase{"SameKeyAndMask", context("key_0_mod_2048", 0, 0x800), KeyCombo::make(0, 0x800), true},
        MatchCase{"OtherMask", context("key_0_mod_256", 0, 0x100), KeyCombo::make(0, 0x800), false},
        MatchCase{"ModOnlyIdNeedsModifierOnlyCombo", context("modonly_0_mod_2048", 0, 0x800), KeyCombo::make(0, 0x800),
                  false},
        MatchCase{"ModOnlyIdMatchesModifierOnlyCombo", context("modonly_0_mod_2048", 0, 0x800),
                  KeyCombo::modifierOnly(ShortcutsKit::EventModifierFlag::option), true},
        MatchCase{"NoFlagsNoSides", context("key_0_mod_256", 0, 0x100), rightCommandA(), true},
        MatchCase{"BothCommandsDownPass",
                  context("key_0_mod_256", 0, 0x100, DeviceMask::leftCommand | DeviceMask::rightCommand),
                  rightCommandA(), true},
        MatchCase{"RightCommandDownPasses", context("key_0_mod_256", 0, 0x100, DeviceMask::rightCommand),
                  rightCommandA(), true},
        MatchCase{"LeftCommandDownFails", context("key_0_mod_256", 0, 0x100, DeviceMask::leftCommand), rightCommandA(),
                  false}),
    [](const ::testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

TEST(ShortcutContextMatchDoubledTest, DoubledSideMustAgreeWhenObserved)
{
    auto doubledRight = KeyCombo::fromSpecs(0, {}, ShortcutsKit::DoubledModifierSpec(Modifier::option, KeySide::right),
                                            false);
    ShortcutContext c = context("doubled_opt", 0, 0x800, DeviceMask::leftOption);
    c.shortcut.isDoubledModifier = true;
    EXPECT_FALSE(c.matches(doubledRight));
    c.observedRawFlags = DeviceMask::rightOption;
    EXPECT_TRUE(c.matches(doubledRight));
    c.observedRawFlags = 0;
    EXPECT_TRUE(c.matches(doubledRight));
}

TEST(ShortcutContextAttributesTest, BaseAttributesOfAHoldFromAKnownApplication)
{
    ShortcutContext c = context("modifier_fn", 63, 0);
    c.gesture = ShortcutGesture::holdEnded(0.2567);
    c.sourceApplication = QStringLiteral("com.google.Chrome");
    c.deliverySource = ShortcutsKit::ShortcutDeliverySource::carbonHotKey;
    const TelemetryAttributes expected{{key("shortcut.gesture"), QStringLiteral("hold_ended")},
                                       {key("shortcut.source"), QStringLiteral("global_shortcut")},
                                       {key("shortcut.source_application"), QStringLiteral("com.google.Chrome")},
                                       {key("shortcut.source_application_family"), QStringLiteral("chrome")},
                                       {key("shortcut.delivery_source"), QStringLiteral("carbon_hot_key")},
                                       {key("shortcut.hold_duration_ms"), qint64(256)}};
    EXPECT_EQ(c.telemetryAttributes(QStringLiteral("global_shortcut")), expected);
}

TEST(ShortcutContextAttributesTest, CapturedWithoutResolutionNamesFnAndDerivesTheActivation)
{
    ShortcutContext c = context("modifier_fn", 63, 0);
    c.gesture = ShortcutGesture::fnDown();
    const auto attributes = c.capturedTelemetryAttributes(QStringLiteral("global_shortcut"), std::nullopt);
    EXPECT_EQ(attributes.at(key("shortcut.name")), TelemetryValue(QStringLiteral("fn")));
    EXPECT_EQ(attributes.at(key("shortcut.domain")), TelemetryValue(QStringLiteral("unresolved")));
    EXPECT_EQ(attributes.at(key("shortcut.activation_type")), TelemetryValue(QStringLiteral("modifier")));
    EXPECT_EQ(attributes.count(key("shortcut.outcome")), 0u);
}

TEST(ShortcutContextAttributesTest, ActionAndResolvedAttributesLayTheExtrasLast)
{
    ShortcutContext c = context("key_49_mod_131072", 49, 0x20000);
    const TelemetryAttributes extra{{key("shortcut.name"), QStringLiteral("renamed")},
                                    {key("shortcut.trigger_variant"), QStringLiteral("tap")}};
    const auto action = c.actionTelemetryAttributes(QStringLiteral("hands_free_start"), QStringLiteral("dictation"),
                                                    QStringLiteral("tap"), QStringLiteral("executed"),
                                                    QStringLiteral("global_shortcut"), extra);
    EXPECT_EQ(action.at(key("shortcut.name")), TelemetryValue(QStringLiteral("renamed")));
    EXPECT_EQ(action.at(key("shortcut.action_outcome")), TelemetryValue(QStringLiteral("executed")));
    EXPECT_EQ(action.at(key("shortcut.activation_type")), TelemetryValue(QStringLiteral("tap")));

    const ShortcutDispatchResolution resolution{QStringLiteral("hands_free"), QStringLiteral("dictation"), std::nullopt,
                                                ShortcutDispatchOutcome::noHandler, extra};
    const auto resolved = resolution.telemetryAttributes(QStringLiteral("global_shortcut"), 12, c);
    EXPECT_EQ(resolved.at(key("shortcut.name")), TelemetryValue(QStringLiteral("renamed")));
    EXPECT_EQ(resolved.at(key("shortcut.outcome")), TelemetryValue(QStringLiteral("no_handler")));
    EXPECT_EQ(resolved.at(key("duration_ms")), TelemetryValue(qint64(12)));
    EXPECT_EQ(resolved.count(key("shortcut.activation_type")), 0u);
}

TEST(ShortcutDispatchOutcomeTest, RawValuesAreExact)
{
    EXPECT_EQ(shortcutDispatchOutcomeFromRawValue(QStringLiteral("no_handler")), ShortcutDispatchOutcome::noHandler);
    EXPECT_EQ(shortcutDispatchOutcomeFromRawValue(QStringLiteral("noHandler")), std::nullopt);
    EXPECT_EQ(shortcutDispatchOutcomeFromRawValue(QStringLiteral("Accepted")), std::nullopt);
}

TEST(ShortcutDomainTest, PriorityOrdersTheChain)
{
    std::vector<int> priorities;
    for (ShortcutDomain domain : allShortcutDomains())
        priorities.push_back(priority(domain));
    EXPECT_EQ(priorities, (std::vector{4, 3, 2, 1}));
}

TEST(ShortcutGestureTest, MillisecondsOutsideTheRangeAreHeld)
{
    EXPECT_EQ(wholeMillisecondsOf(0.4567), 456);
    EXPECT_EQ(wholeMillisecondsOf(-0.0019), -1);
    EXPECT_EQ(wholeMillisecondsOf(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(wholeMillisecondsOf(std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::max());
    EXPECT_EQ(ShortcutGesture::holdEnded(0.5), ShortcutGesture::holdEnded(0.5));
    EXPECT_FALSE(ShortcutGesture::holdEnded(0.5) == ShortcutGesture::holdEnded(0.25));
}

TEST(SessionOnlyTransportShortcutTest, FourPlaybackSettingKeys)
{
    EXPECT_EQ(sessionOnlyTransportSettingKeys(),
              (QSet<QString>{QStringLiteral("playback.increaseSpeedShortcut"),
                             QStringLiteral("playback.decreaseSpeedShortcut"),
                             QStringLiteral("playback.forwardShortcut"), QStringLiteral("playback.backwardShortcut")}));
}

} // namespace
