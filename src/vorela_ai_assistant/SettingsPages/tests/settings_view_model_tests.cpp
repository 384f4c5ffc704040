// The settings model: general switches, privacy mode, spoken languages per user, account
// actions, and the menu-bar display options with their live previews.
#include "settings_view_model_fixture.h"

#include "Foundation/notification_center.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::settings_pages;
using namespace vorela::settings_pages::testing;
using fdn::testing::runUntilIdle;

namespace {

using Event = std::string;

Event changed(const char* name, const char* previous, const char* current)
{
    return std::string(name) + " " + previous + " " + current;
}

TEST(SettingsViewModelStaticTest, VersionTextAndEmailHash)
{
    EXPECT_EQ(SettingsViewModel::versionText(QStringLiteral("2.4"), QStringLiteral("812")),
              QStringLiteral("2.4 (812)"));
    EXPECT_EQ(SettingsViewModel::versionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
    EXPECT_EQ(SettingsViewModel::accountEmailHash(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(SettingsViewModelTest, CreationReadsTheSwitchesAndWritesTheFailedLogsDefaultOnlyWhenAbsent)
{
    loginItem->currentStatus = Platform::LoginItemStatus::enabled;
    defaults().set(QStringLiteral("settings.general.shareUsageStatistics"), true);
    auto model = makeModel();
    EXPECT_TRUE(model->launchAtStartup());
    EXPECT_TRUE(model->shareUsageStatistics());
    EXPECT_EQ(model->appVersion(), QStringLiteral("2.4 (812)"));
    EXPECT_EQ(defaults().object(QStringLiteral("settings.general.shareFailedSessionLogs")), QJsonValue(true));

    defaults().set(QStringLiteral("settings.general.shareFailedSessionLogs"), false);
    auto again = makeModel();
    EXPECT_EQ(defaults().object(QStringLiteral("settings.general.shareFailedSessionLogs")), QJsonValue(false));
}

TEST_F(SettingsViewModelTest, GeneralSwitchesActAndReportEveryAssignment)
{
    auto model = makeModel();
    QSignalSpy launch(model.get(), &SettingsViewModel::launchAtStartupChanged);
    model->setLaunchAtStartup(true);
    model->setLaunchAtStartup(true);
    EXPECT_EQ(loginItem->registerCalls, 2);
    EXPECT_EQ(launch.count(), 1);
    EXPECT_EQ(loginItem->currentStatus, Platform::LoginItemStatus::enabled);

    loginItem->failure = QStringLiteral("refused");
    model->setLaunchAtStartup(false);
    EXPECT_FALSE(model->launchAtStartup()); // the switch keeps what was assigned

    model->setShareUsageStatistics(true);
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("settings.general.shareUsageStatistics")));
    runUntilIdle(clock);
    EXPECT_EQ(settingsEvents(),
              (std::vector<Event>{
                  changed("launch_at_startup", "false", "true"), changed("launch_at_startup", "true", "true"),
                  changed("launch_at_startup", "true", "false"), changed("help_us_improve", "false", "true")}));
}

TEST_F(SettingsViewModelTest, PrivacyModeWritesLocalChangesOnceAndTakesStoredOnesWithoutEcho)
{
    auto model = makeModel();
    const auto setting = observer->interactor->dictation()->privacyMode;
    model->setPrivacyModeEnabled(false); // equal: nothing
    model->setPrivacyModeEnabled(true);
    runUntilIdle(clock);
    EXPECT_TRUE(setting->value());
    EXPECT_EQ(settingsEvents(), (std::vector<Event>{changed("privacy_mode", "false", "true")}));

    fdn::testing::runTask(setting->set(false), clock);
    runUntilIdle(clock);
    EXPECT_FALSE(model->privacyModeEnabled());
    EXPECT_EQ(settingsEvents().size(), 1u); // no write-back, no event
    EXPECT_FALSE(setting->value());
}

TEST_F(SettingsViewModelTest, StoredLanguageCodesAreCleanedAndFilteredByTheCatalogue)
{
    struct Case
    {
        std::vector<QString> stored;
        QStringList shown;
        bool autoDetect;
    };
    const Case cases[] = {
        {{" EN", "en", "Fr"}, {"en", "fr"}, false},
        {{"xx", "yy"}, {}, false},
        {{}, {}, true},
        {{"de", "", "  ", "DE", "zz", "ja"}, {"de", "ja"}, false},
    };
    for (const Case& c : cases) {
        fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set(c.stored), clock);
        auto model = makeModel();
        EXPECT_EQ(model->spokenLanguageCodes(), c.shown);
        EXPECT_EQ(model->isSpokenLanguageAutoDetect(), c.autoDetect);
    }
}

TEST_F(SettingsViewModelTest, TwoQuickTogglesShowAtOnceAndAreWrittenInOrder)
{
    fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set({"en"}), clock);
    auto model = makeModel();
    observer->holdWrites = true;
    model->toggleSpokenLanguage(QStringLiteral("fr"));
    model->toggleSpokenLanguage(QStringLiteral("en"));
    EXPECT_EQ(model->spokenLanguageCodes(), QStringList{"fr"});
    runUntilIdle(clock);
    ASSERT_EQ(observer->gates.size(), 1u); // the second waits for the first

    observer->releaseWrite();
    runUntilIdle(clock);
    EXPECT_EQ(storedCodes(), (QStringList{"en", "fr"}));
    EXPECT_EQ(model->spokenLanguageCodes(), QStringList{"fr"}); // the intermediate echo is ignored
    ASSERT_EQ(observer->gates.size(), 1u);

    observer->releaseWrite();
    runUntilIdle(clock);
    EXPECT_EQ(storedCodes(), QStringList{"fr"});
    EXPECT_EQ(model->spokenLanguageCodes(), QStringList{"fr"});
    EXPECT_EQ(settingsEvents(),
              (std::vector<Event>{changed("spoken_languages", "1", "2"), changed("spoken_languages", "2", "1")}));
}

TEST_F(SettingsViewModelTest, ToggleRemovesEveryRepeatAndAutoDetectClearsOnlyANonEmptyList)
{
    fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set({"de", "es"}), clock);
    auto model = makeModel();
    model->toggleSpokenLanguage(QStringLiteral("de"));
    runUntilIdle(clock);
    EXPECT_EQ(storedCodes(), QStringList{"es"});
    model->selectSpokenLanguageAutoDetect();
    runUntilIdle(clock);
    EXPECT_TRUE(storedCodes().isEmpty());
    EXPECT_TRUE(model->isSpokenLanguageAutoDetect());
    const auto events = settingsEvents().size();
    model->selectSpokenLanguageAutoDetect();
    runUntilIdle(clock);
    EXPECT_EQ(settingsEvents().size(), events);
    EXPECT_EQ(observer->writesSeen.size(), 2u);
}

TEST_F(SettingsViewModelTest, EditsBeforeTheLoadOrForAnotherUserChangeNothing)
{
    observer->settingsReady = false;
    auto model = makeModel();
    model->toggleSpokenLanguage(QStringLiteral("fr"));
    model->selectSpokenLanguageAutoDetect();
    runUntilIdle(clock);
    EXPECT_TRUE(model->spokenLanguageCodes().isEmpty());
    EXPECT_FALSE(model->isSpokenLanguageAutoDetect());
    EXPECT_TRUE(observer->writesSeen.empty());
    EXPECT_TRUE(settingsEvents().empty());
}

TEST_F(SettingsViewModelTest, AUserSwitchDuringAWriteNeverReachesTheOtherUsersList)
{
    fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set({"en"}), clock);
    auto model = makeModel();
    observer->holdWrites = true;
    model->toggleSpokenLanguage(QStringLiteral("it"));
    runUntilIdle(clock);
    observer->switchUser(makeUser(QStringLiteral("uid-b")));
    runUntilIdle(clock);
    EXPECT_EQ(model->spokenLanguageCodes(), QStringList{"en"}); // uid-b's own list, read afresh
    observer->releaseWrite();
    runUntilIdle(clock);
    EXPECT_EQ(storedCodes(), QStringList{"en"});
    EXPECT_EQ(model->spokenLanguageCodes(), QStringList{"en"});

    model->toggleSpokenLanguage(QStringLiteral("ko")); // uid-b now owns the row
    runUntilIdle(clock);
    observer->releaseWrite();
    runUntilIdle(clock);
    EXPECT_EQ(storedCodes(), (QStringList{"en", "ko"}));
}

TEST_F(SettingsViewModelTest, PasswordResetSendsHashedEmailAndClearsAfterFiveSeconds)
{
    auto model = makeModel();
    model->sendPasswordResetLink();
    runUntilIdle(clock);
    EXPECT_EQ(account->resets, QStringList{"Ada@Example.org"});
    EXPECT_TRUE(model->resetLinkSent());
    ASSERT_FALSE(backend->events.empty());
    EXPECT_EQ(backend->events.front().name, QStringLiteral("Password Reset Requested"));
    EXPECT_EQ(backend->text(0, QStringLiteral("email_hash")),
              SettingsViewModel::accountEmailHash(QStringLiteral("Ada@Example.org")));
    EXPECT_EQ(telemetryMessages(),
              (QStringList{"auth.password_reset.requested", "auth.password_reset.network_call_started",
                           "auth.password_reset.network_call_succeeded"}));
    clock.advance(std::chrono::milliseconds(4900));
    runUntilIdle(clock);
    EXPECT_TRUE(model->resetLinkSent());
    clock.advance(std::chrono::milliseconds(200));
    runUntilIdle(clock);
    EXPECT_FALSE(model->resetLinkSent());

    model->sendPasswordResetLink();
    runUntilIdle(clock);
    model->clearResetLinkState();
    EXPECT_FALSE(model->resetLinkSent());
    clock.advance(std::chrono::seconds(6));
    runUntilIdle(clock);
    EXPECT_FALSE(model->resetLinkSent());
}

TEST_F(SettingsViewModelTest, PasswordResetWithoutEmailOrFailingIsOnlyCaptured)
{
    auto model = makeModel();
    account->address.reset();
    model->sendPasswordResetLink();
    runUntilIdle(clock);
    EXPECT_TRUE(account->resets.isEmpty());
    EXPECT_EQ(backend->text(0, QStringLiteral("email_hash")), QStringLiteral("undefined"));
    ASSERT_EQ(sentry->messages.size(), 1u);
    EXPECT_EQ(sentry->messages[0].message, QStringLiteral("Password reset attempted with nil email"));
    EXPECT_EQ(sentry->messages[0].tags.at(QStringLiteral("auth_failure_reason")), QStringLiteral("nil_email"));

    account->address = QStringLiteral("x@y.z");
    account->failure = QStringLiteral("boom");
    model->sendPasswordResetLink();
    runUntilIdle(clock);
    EXPECT_FALSE(model->resetLinkSent());
    ASSERT_EQ(sentry->errors.size(), 1u);
    EXPECT_EQ(sentry->errors[0].message, QStringLiteral("Password reset failed"));
    EXPECT_EQ(sentry->errors[0].tags.at(QStringLiteral("auth_stage")), QStringLiteral("password_reset"));
    EXPECT_TRUE(sentry->errors[0].extras.contains(QStringLiteral("domain")));
    for (const QString& message : telemetryMessages())
        EXPECT_FALSE(message.contains(QStringLiteral("@")));
}

TEST_F(SettingsViewModelTest, LogOutReportsBeforeSigningOutAndDeletionOnlyReports)
{
    auto model = makeModel();
    model->logOut();
    model->requestAccountDeletion();
    runUntilIdle(clock);
    EXPECT_EQ(account->signOuts, 1);
    EXPECT_EQ(backend->names(), (QStringList{"Logout Completed", "Account Deletion Requested"}));
    EXPECT_EQ(telemetryMessages(),
              (QStringList{"auth.logout.requested", "auth.logout.signing_out_now", "auth.account_deletion.requested"}));
}

TEST_F(SettingsViewModelTest, MenuBarOptionFollowsTheThreeFlags)
{
    struct Case
    {
        bool playPause, speed, wpm;
        MenuBarDisplayOption option;
    };
    const Case cases[] = {
        {false, true, true, MenuBarDisplayOption::plain},
        {true, false, true, MenuBarDisplayOption::withPlay},
        {true, true, false, MenuBarDisplayOption::withSpeed},
        {true, true, true, MenuBarDisplayOption::withWPM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuBarDisplayOption(c.playPause, c.speed, c.wpm), c.option);
    EXPECT_FALSE(menuBarDisplayOptionFromRawValue(4));
    EXPECT_FALSE(menuBarDisplayOptionFromRawValue(-1));
    EXPECT_EQ(menuBarDisplayOptionFromRawValue(2), MenuBarDisplayOption::withSpeed);
}

TEST_F(SettingsViewModelTest, SelectingAnOptionKeepsWordsPerMinuteForTheShortOptions)
{
    auto model = makeModel();
    const auto settings = observer->interactor->playback();
    model->selectMenuBarDisplayOption(MenuBarDisplayOption::withWPM);
    model->selectMenuBarDisplayOption(MenuBarDisplayOption::withPlay);
    runUntilIdle(clock);
    EXPECT_TRUE(settings->showSpeedAsWPM->value());
    EXPECT_FALSE(settings->showSpeedInMenuBar->value());
    model->selectMenuBarDisplayOption(MenuBarDisplayOption::withSpeed);
    model->selectMenuBarDisplayOption(MenuBarDisplayOption::withSpeed);
    runUntilIdle(clock);
    EXPECT_FALSE(settings->showSpeedAsWPM->value());
    EXPECT_EQ(model->selectedMenuBarDisplayOption(), MenuBarDisplayOption::withSpeed);

    const bool shown = model->menuBarIntegrationEnabled();
    model->setMenuBarIntegrationEnabled(shown);
    model->setMenuBarIntegrationEnabled(!shown);
    runUntilIdle(clock);
    EXPECT_EQ(settings->menuBarIntegrationEnabled->value(), !shown);
    const auto events = settingsEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], changed("display_in_menubar", "icon_only", "with_play_and_wpm"));
    EXPECT_EQ(events[1], changed("display_in_menubar", "with_play_and_wpm", "with_play"));
    EXPECT_EQ(events[2], changed("display_in_menubar", "with_play", "with_play_and_speed"));
    EXPECT_EQ(events[3].rfind("menu_bar_integration ", 0), 0u);
}

TEST_F(SettingsViewModelTest, PreviewsFollowPlaybackTrustAndSpeed)
{
    auto model = makeModel();
    const auto preview = [&](MenuBarDisplayOption option) { return model->menuBarPreview(option); };
    EXPECT_EQ(preview(MenuBarDisplayOption::plain),
              (MenuBarDisplayPreviewConfiguration{"icon.vorela.vector.20x16", std::nullopt, false, std::nullopt}));
    EXPECT_EQ(preview(MenuBarDisplayOption::withPlay).playPauseIcon, QStringLiteral("icon.play.fill.vector.16"));

    QSignalSpy previews(model.get(), &SettingsViewModel::menuBarPreviewsChanged);
    audio->publish(playback::AudioState::playing);
    runUntilIdle(clock);
    EXPECT_EQ(preview(MenuBarDisplayOption::withPlay).playPauseIcon, QStringLiteral("icon.pause.fill.vector.16"));
    audio->publish(playback::AudioState::buffering);
    trust->publish(false);
    runUntilIdle(clock);
    for (const MenuBarDisplayOption option : allMenuBarDisplayOptions()) {
        EXPECT_TRUE(preview(option).showsBufferingSpinner);
        EXPECT_FALSE(preview(option).playPauseIcon);
        EXPECT_EQ(preview(option).leadingIcon, QStringLiteral("icon.exclamation.circle.vector.16"));
    }
    for (const auto& speeds : audio->speeds)
        speeds.yield(1.5f);
    runUntilIdle(clock);
    EXPECT_EQ(preview(MenuBarDisplayOption::withWPM).statusText, QStringLiteral("300 WPM"));
    EXPECT_EQ(preview(MenuBarDisplayOption::withSpeed).statusText, QStringLiteral("1.5x"));
    EXPECT_FALSE(preview(MenuBarDisplayOption::withPlay).statusText);
    EXPECT_EQ(previews.count(), 4);

    preferences->updateSpeedRate(0.75f);
    runUntilIdle(clock);
    EXPECT_EQ(preview(MenuBarDisplayOption::withWPM).statusText, QStringLiteral("150 WPM"));
}

TEST_F(SettingsViewModelTest, UpdateCardWithoutAnUpdaterOffersACheck)
{
    auto model = makeModel();
    EXPECT_TRUE(model->updateStatusText().isEmpty());
    EXPECT_FALSE(model->isUpdateBusy());
    EXPECT_EQ(model->updateActionTitle(), QStringLiteral("Check for updates"));
    struct Case
    {
        AutoUpdateStatus::Case status;
        std::optional<int> kind;
    };
    const Case cases[] = {{AutoUpdateStatus::Case::available, 1},
                          {AutoUpdateStatus::Case::failed, 3},
                          {AutoUpdateStatus::Case::readyToRelaunch, 2},
                          {AutoUpdateStatus::Case::skipped, 0},
                          {AutoUpdateStatus::Case::checking, std::nullopt},
                          {AutoUpdateStatus::Case::downloading, std::nullopt},
                          {AutoUpdateStatus::Case::feedStale, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(updateActionKind(c.status), c.kind);
    EXPECT_EQ(settingsText({AutoUpdateStatus::Case::available, QStringLiteral("3.1")}),
              QStringLiteral("Update available: 3.1"));
    EXPECT_EQ(settingsText({AutoUpdateStatus::Case::feedStale, {}}),
              QStringLiteral("The update feed is out of date: it offers only older versions"));
}

} // namespace
