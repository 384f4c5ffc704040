#include "Settings/legacy_app_migration.h"

#include "Settings/one_time_actions.h"

#include "fake_current_user_observer.h"
#include "log_capture.h"

#include "Platform/LoginItem/fake_login_item_service.h"

#include "Foundation/log.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;

namespace {

class LegacyAppMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override { settings_testing::clearCapturedLines(); }

    fdn::UserDefaults& defaults() const { return *store; }
    static QStringList lines() { return settings_testing::capturedMessages(); }
    static QJsonObject legacyCombo(int keyCode, int modifiers, bool doubled)
    {
        return QJsonObject{{QStringLiteral("keyCode"), keyCode},
                           {QStringLiteral("modifiers"), modifiers},
                           {QStringLiteral("doubledModifiers"), doubled}};
    }
    void run() { runTask(LegacyAppMigration::migrateSettingsIfNeeded(*interactor, defaults())); }

    std::shared_ptr<fdn::UserDefaults> store = fdn::testing::ownDefaults();
    settings_testing::ObserverContainer services;
    fdn::NotificationCenter center;
    std::shared_ptr<UserPreferencesInteractor> interactor = services.observer->interactor;
};

TEST_F(LegacyAppMigrationTest, FreshInstallOnlySetsTheFlag)
{
    run();
    EXPECT_EQ(defaults().persistedKeys(), QStringList{LegacyAppMigration::completedKey});
    EXPECT_TRUE(defaults().boolValue(LegacyAppMigration::completedKey));
    const QStringList log = lines();
    EXPECT_TRUE(log.contains(QStringLiteral("hasLegacySettings = false")));
    EXPECT_TRUE(log.contains(QStringLiteral("No legacy settings - fresh install")));
    EXPECT_EQ(log.last(), QStringLiteral("Migration flag set to COMPLETED"));
    EXPECT_EQ(interactor->playback()->playShortcut->valueRevision(), 0u);
}

TEST_F(LegacyAppMigrationTest, OlderInstallWithoutDictationKeysGetsTheFunctionKeyDefaults)
{
    defaults().set(QStringLiteral("isOnboarded"), false);
    runTask(interactor->dictation()->soundEffects->set(false));
    runTask(interactor->dictation()->pillMode->set(DictationFlow::DictationPillMode::dontShow));
    runTask(interactor->dictation()->holdToDictateShortcut->set(
        DictationUserSettings::defaultPasteLastTranscriptShortcut()));
    run();

    const auto hold = interactor->dictation()->holdToDictateShortcut->value();
    EXPECT_EQ(hold.activationType, ShortcutActivationType::hold);
    EXPECT_EQ(hold.keyCombo->keyCode(), 63);
    EXPECT_EQ(hold.keyCombo->modifiers(), 0);
    const auto handsFree = interactor->dictation()->handsFreeShortcut->value();
    EXPECT_EQ(handsFree.activationType, ShortcutActivationType::tap);
    EXPECT_EQ(handsFree.keyCombo->keyCode(), 49);
    EXPECT_EQ(handsFree.keyCombo->modifiers(), 0x20000);
    EXPECT_EQ(handsFree.availableActivationTypes,
              (std::vector{ShortcutActivationType::tap, ShortcutActivationType::doubleTap}));
    EXPECT_TRUE(interactor->dictation()->soundEffects->value());
    EXPECT_EQ(interactor->dictation()->pillMode->value(), DictationFlow::DictationPillMode::dontShow);
    EXPECT_TRUE(defaults().boolValue(LegacyAppMigration::completedKey));
    EXPECT_EQ(lines().last(), QStringLiteral("=== COMPLETE - 0 playback, 2 dictation shortcuts ==="));

    // A sentinel stored as false is an older installation, but onboarding is not skipped.
    LegacyAppMigration::skipOnboardingForMigratedUserIfNeeded(
        defaults(), [this] { return services.observer; }, center);
    EXPECT_FALSE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, defaults()));
}

TEST_F(LegacyAppMigrationTest, PlaybackCountsOnlyTheSettingsWritten)
{
    defaults().set(QStringLiteral("shortcutsEnabled"), true);
    defaults().set(QStringLiteral("playShortcut"), legacyCombo(35, 0x800, false));
    // The store's form of bytes: base64 text.
    defaults().set(QStringLiteral("pauseShortcut"),
                   QString::fromLatin1(fdn::JsonWriter().write(legacyCombo(12, 0x1000, false)).toBase64()));
    defaults().set(QStringLiteral("backwardShortcut"), KeyCombo::make(13, 0x100)->toJson());
    defaults().set(QStringLiteral("forwardShortcut"), QJsonObject{{QStringLiteral("what"), 1}});
    defaults().set(QStringLiteral("playPauseShortcut"), legacyCombo(0, 0x800, true));
    const auto forwardBefore = interactor->playback()->forwardShortcut->value();
    run();

    const auto play = interactor->playback()->playShortcut->value();
    EXPECT_EQ(play.keyCombo->keyCode(), 35);
    EXPECT_EQ(play.activationType, ShortcutActivationType::tap);
    EXPECT_EQ(interactor->playback()->pauseShortcut->value().keyCombo->modifiers(), 0x1000);
    const auto backward = interactor->playback()->backwardShortcut->value();
    EXPECT_EQ(backward.keyCombo->modifiers(), 0x100);
    EXPECT_EQ(backward.availableActivationTypes, std::vector{ShortcutActivationType::tap});
    EXPECT_EQ(interactor->playback()->forwardShortcut->value(), forwardBefore);
    const auto playPause = interactor->playback()->playPauseShortcut->value();
    EXPECT_EQ(playPause.activationType, ShortcutActivationType::doubleTap);
    EXPECT_EQ(playPause.availableActivationTypes,
              (std::vector{ShortcutActivationType::tap, ShortcutActivationType::doubleTap}));
    EXPECT_FALSE(playPause.isActivationModifiable);

    const QStringList log = lines();
    EXPECT_TRUE(log.contains(QStringLiteral("  BOTH DECODES FAILED")));
    EXPECT_TRUE(log.contains(QStringLiteral("playPause overridden as doubleTap")));
    EXPECT_EQ(log.last(), QStringLiteral("=== COMPLETE - 4 playback, 2 dictation shortcuts ==="));
}

struct DictationCase
{
    const char* name;
    QJsonObject stored;
    std::optional<int> holdKeyCode; // none: hold shortcut left alone
    std::optional<int> holdModifiers;
    std::optional<ShortcutActivationType> toggleType;
    std::optional<int> toggleKeyCode;
};

class LegacyDictationShortcuts : public LegacyAppMigrationTest, public ::testing::WithParamInterface<DictationCase>
{
};

TEST_P(LegacyDictationShortcuts, FollowTheOlderModes)
{
    const DictationCase& c = GetParam();
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
        defaults().set(it.key(), it.value());
    const auto hold = LegacyAppMigration::legacyDictationHoldShortcut(defaults());
    ASSERT_EQ(hold.has_value(), c.holdKeyCode.has_value());
    if (hold) {
        EXPECT_EQ(hold->keyCombo->keyCode(), *c.holdKeyCode);
        EXPECT_EQ(hold->keyCombo->modifiers(), *c.holdModifiers);
        EXPECT_EQ(hold->activationType, ShortcutActivationType::hold);
    }
    const auto toggle = LegacyAppMigration::legacyDictationToggleShortcut(defaults());
    ASSERT_EQ(toggle.has_value(), c.toggleType.has_value());
    if (toggle) {
        EXPECT_EQ(toggle->activationType, *c.toggleType);
        EXPECT_EQ(toggle->keyCombo->keyCode(), *c.toggleKeyCode);
    }
}

QJsonObject fnConfig(int keyCode, int modifiers, bool requiresFn)
{
    return QJsonObject{{QStringLiteral("keyCombo"),
                        QJsonObject{{QStringLiteral("keyCode"), keyCode},
                                    {QStringLiteral("modifiers"), modifiers},
                                    {QStringLiteral("doubledModifiers"), false}}},
                       {QStringLiteral("requiresFnModifier"), requiresFn}};
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LegacyDictationShortcuts,
    ::testing::Values(
        DictationCase{"defaults", {}, 63, 0, ShortcutActivationType::tap, 49},
        DictationCase{
            "holdSwitchedOff", {{"fnHoldEnabled", false}}, std::nullopt, std::nullopt, ShortcutActivationType::tap, 49},
        DictationCase{"unknownHoldMode",
                      {{"fnHoldMode", "sometimes"}},
                      std::nullopt,
                      std::nullopt,
                      ShortcutActivationType::tap,
                      49},
        DictationCase{"doubleFn", {{"fnToggleMode", "doubleFn"}}, 63, 0, ShortcutActivationType::doubleTap, 63},
        DictationCase{"toggleSwitchedOff", {{"fnToggleEnabled", false}}, 63, 0, std::nullopt, std::nullopt},
        DictationCase{"configWithFn",
                      {{"fnHoldMode", "shortcut"}, {"fnHoldShortcutConfiguration", fnConfig(2, 0x800, true)}},
                      2,
                      0x20800,
                      ShortcutActivationType::tap,
                      49},
        DictationCase{
            "customHold",
            {{"fnHoldMode", "shortcut"},
             {"fnHoldCustomShortcut", QJsonObject{{"keyCode", 5}, {"modifiers", 0x100}, {"doubledModifiers", false}}}},
            5,
            0x100,
            ShortcutActivationType::tap,
            49},
        DictationCase{"toggleConfig",
                      {{"fnToggleShortcutConfiguration", fnConfig(3, 0x1000, false)}},
                      63,
                      0,
                      ShortcutActivationType::tap,
                      3}),
    [](const ::testing::TestParamInfo<DictationCase>& param) { return std::string(param.param.name); });

struct MenuBarCase
{
    QJsonValue stored;
    std::optional<QString> expected;
};

class LegacyMenuBarStyle : public LegacyAppMigrationTest, public ::testing::WithParamInterface<MenuBarCase>
{
};

TEST_P(LegacyMenuBarStyle, MapsTheOlderComponents)
{
    defaults().set(QStringLiteral("menuBarItemComponents"), GetParam().stored);
    LegacyAppMigration::migrateMenuBarStyle(defaults());
    EXPECT_EQ(defaults().string(QStringLiteral("settings.general.menuBarIconStyle")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, LegacyMenuBarStyle,
                         ::testing::Values(MenuBarCase{0, QStringLiteral("Vorela + 240wpm")},
                                           MenuBarCase{1, QStringLiteral("Vorela + 1.2x")},
                                           MenuBarCase{2, QStringLiteral("Vorela + Play")},
                                           MenuBarCase{7, QStringLiteral("Vorela")},
                                           MenuBarCase{QStringLiteral("two"), std::nullopt},
                                           MenuBarCase{1.5, std::nullopt}));

TEST_F(LegacyAppMigrationTest, CompletedRunMigratesNothingAgain)
{
    defaults().set(QStringLiteral("isOnboarded"), true);
    defaults().set(QStringLiteral("playShortcut"), legacyCombo(35, 0x800, false));
    run();
    runTask(interactor->playback()->playShortcut->set(PlaybackUserSettings::defaultPlayShortcut()));
    run();
    EXPECT_EQ(interactor->playback()->playShortcut->value(), PlaybackUserSettings::defaultPlayShortcut());
    EXPECT_EQ(lines().last(), QStringLiteral("Already completed - SKIPPING"));
}

TEST_F(LegacyAppMigrationTest, OnboardedUserSkipsOnboarding)
{
    OneTimeActions::reset(OneTimeAction::didFinishWithOnboarding, defaults(), center);
    services.observer->suite->remove(QStringLiteral("onboarding.fullFlowCompleted"));
    defaults().set(QStringLiteral("isOnboarded"), true);
    LegacyAppMigration::skipOnboardingForMigratedUserIfNeeded(
        defaults(), [this] { return services.observer; }, center);
    EXPECT_TRUE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, defaults()));
    EXPECT_TRUE(services.observer->suite->boolValue(QStringLiteral("onboarding.fullFlowCompleted")));
    EXPECT_EQ(lines().last(), QStringLiteral("=== skipOnboardingForMigratedUserIfNeeded END ==="));
}

TEST_F(LegacyAppMigrationTest, RefusedCombinationFallsBackToSpace)
{
    const auto combo = LegacyAppMigration::convertKeyCombo(-4, 0x800, false);
    EXPECT_EQ(combo->keyCode(), 49);
    EXPECT_EQ(combo->modifiers(), 0);
    EXPECT_TRUE(lines().contains(QStringLiteral("convertKeyCombo FALLBACK for keyCode=-4 mods=2048")));
}

TEST_F(LegacyAppMigrationTest, LaunchAtLoginIsOnlyReported)
{
    Platform::FakeLoginItemService loginItem;
    loginItem.currentStatus = Platform::LoginItemStatus::enabled;
    LegacyAppMigration::preserveLaunchAtLogin(loginItem);
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral("SMAppService.mainApp.status = 1"),
                           QStringLiteral("Launch at login already enabled from old app - preserving")}));
    EXPECT_EQ(loginItem.registerCalls + loginItem.unregisterCalls, 0);
}

} // namespace
