#include "StatusBar/menu_bar_view_model.h"
#include "status_bar_fakes.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

using testing::World;

TEST(MenuBarViewModelTest, FollowsTheGrantAndTheApplicationStateAndNotifiesOnlyOnChange)
{
    World world;
    world.granted = false;
    MenuBarViewModel model(world.services());
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model.isAccessGranted());
    int grantChanges = 0;
    QObject::connect(&model, &MenuBarViewModel::isAccessGrantedChanged, [&] { ++grantChanges; });
    world.accessFeed->yield(true);
    world.accessFeed->yield(true);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model.isAccessGranted());
    EXPECT_EQ(grantChanges, 1);

    world.stateFeed->yield(ApplicationUserState::onboarding);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model.isOnboarding());
    world.stateFeed->yield(ApplicationUserState::loggedIn);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model.isOnboarding());
    // A stream that ends leaves the last value.
    world.accessFeed->finish();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model.isAccessGranted());
}

TEST(MenuBarViewModelTest, PlayTitleIsTheReplayTitleInEveryStateButIdle)
{
    World world;
    MenuBarViewModel model(world.services());
    const std::pair<MenuAudioState, const char*> cases[] = {
        {MenuAudioState::idle, "menuBar.playSelectedText"},
        {MenuAudioState::playing, "menuBar.replaySelectedText"},
        {MenuAudioState::paused, "menuBar.replaySelectedText"},
        {MenuAudioState::buffering, "menuBar.replaySelectedText"},
    };
    for (const auto& [state, key] : cases) {
        world.audio = state;
        EXPECT_EQ(model.playMenuTitleKey(), QLatin1String(key));
    }
}

TEST(MenuBarViewModelTest, PlaySelectedTextReadsWhenGrantedAndOtherwiseShowsTheGuidance)
{
    World world;
    MenuBarViewModel model(world.services());
    model.playSelectedText();
    world.granted = false;
    model.playSelectedText();
    EXPECT_EQ(world.calls,
              (QStringList{"refreshAccessGranted", "playSelection", "refreshAccessGranted",
                           "guidance menu_bar_read_selection"}));
    EXPECT_EQ(world.actionValues(), (QStringList{"play_selected_text", "play_selected_text"}));
    EXPECT_EQ(world.events.front().first, QStringLiteral("Status Bar Action"));
}

TEST(MenuBarViewModelTest, TogglePauseResumeSendsPauseOrResumeAndNothingWhileIdle)
{
    World world;
    MenuBarViewModel model(world.services());
    model.togglePauseResume();
    EXPECT_TRUE(world.calls.isEmpty());
    EXPECT_TRUE(world.events.empty());
    for (const MenuAudioState state : {MenuAudioState::playing, MenuAudioState::paused, MenuAudioState::buffering}) {
        world.audio = state;
        model.togglePauseResume();
    }
    EXPECT_EQ(world.actionValues(), (QStringList{"pause", "resume", "resume"}));
    EXPECT_EQ(world.calls.count(QStringLiteral("togglePlayback")), 3);
}

TEST(MenuBarViewModelTest, ToggleDictationStopsAnActiveOneAndStartsOnlyWithTheGrant)
{
    World world;
    MenuBarViewModel model(world.services());
    world.dictating = true;
    model.toggleDictation();
    world.dictating = false;
    model.toggleDictation();
    world.granted = false;
    model.toggleDictation();
    EXPECT_EQ(world.calls,
              (QStringList{"stopDictation", "refreshAccessGranted", "startHandsFreeDictation", "refreshAccessGranted",
                           "showMainWindow"}));
    EXPECT_TRUE(world.events.empty());
}

TEST(MenuBarViewModelTest, PasteLastTranscriptRunsOnceAtATimeAndSkipsBlankText)
{
    World world;
    world.transcript = QStringLiteral("  Hello there \n");
    MenuBarViewModel model(world.services());
    model.pasteLastTranscript();
    model.pasteLastTranscript();
    EXPECT_TRUE(model.isPastingLastTranscript());
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model.isPastingLastTranscript());
    EXPECT_EQ(world.calls, (QStringList{"lastTranscript", "writeText   Hello there \n"}));
    EXPECT_EQ(world.actionValues(), (QStringList{"paste_last_transcript", "paste_last_transcript"}));

    world.calls.clear();
    world.transcript = QStringLiteral(" \n\t");
    model.pasteLastTranscript();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(world.calls, QStringList{"lastTranscript"});
    EXPECT_FALSE(model.isPastingLastTranscript());

    world.calls.clear();
    world.dictating = true;
    model.pasteLastTranscript();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(world.calls.isEmpty());
}

TEST(MenuBarViewModelTest, SelectVoiceFallsBackToTheUnlistedVoice)
{
    World world;
    world.listedVoices = {QStringLiteral("listed")};
    MenuBarViewModel model(world.services());
    model.selectVoice(QStringLiteral("listed"));
    model.selectVoice(QStringLiteral("system:x"));
    EXPECT_EQ(world.calls,
              (QStringList{"changeToListedVoice listed", "changeToListedVoice system:x", "setUnlistedVoice system:x"}));
    EXPECT_TRUE(world.events.empty());
}

TEST(MenuBarViewModelTest, UpdateTitlesAndActionsFollowTheStatus)
{
    World world;
    world.updater = std::make_shared<testing::FakeUpdater>();
    MenuBarViewModel model(world.services());
    struct Case
    {
        AutoUpdateStatus status;
        const char* title;
        bool hasText;
        QStringList calls;
    };
    const Case cases[] = {
        {AutoUpdateStatus::available,
         "settings.update.installUpdate",
         true,
         {"showMainWindow", "startUpdateInBackground"}},
        {AutoUpdateStatus::failed,
         "settings.update.installUpdate",
         true,
         {"showMainWindow", "startUpdateInBackground"}},
        {AutoUpdateStatus::readyToRelaunch, "settings.update.restartToInstall", true, {"triggerImmediateInstallation"}},
        {AutoUpdateStatus::checking, "settings.general.checkForUpdates", true, {"checkForUpdates"}},
        {AutoUpdateStatus::downloading, "settings.general.checkForUpdates", true, {"checkForUpdates"}},
        {AutoUpdateStatus::upToDate, "settings.general.checkForUpdates", false, {"checkForUpdates"}},
        {AutoUpdateStatus::skipped, "settings.general.checkForUpdates", false, {"checkForUpdates"}},
        {AutoUpdateStatus::unknown, "settings.general.checkForUpdates", false, {"checkForUpdates"}},
        {AutoUpdateStatus::feedStale, "settings.general.checkForUpdates", true, {"checkForUpdates"}},
    };
    for (const Case& c : cases) {
        world.calls.clear();
        world.updater->value = c.status;
        EXPECT_EQ(model.updateActionTitleKey(), QLatin1String(c.title));
        EXPECT_EQ(model.updateStatusText().has_value(), c.hasText);
        model.performUpdateAction();
        EXPECT_EQ(world.calls, c.calls) << static_cast<int>(c.status);
    }
    world.calls.clear();
    world.updater->value = AutoUpdateStatus::readyToRelaunch;
    world.updater->updater = false;
    model.performUpdateAction();
    EXPECT_TRUE(world.calls.isEmpty());
}

TEST(MenuBarViewModelTest, ShowHomeAndMicrophoneChoicesSendTheirActions)
{
    World world;
    MenuBarViewModel model(world.services());
    model.showHome();
    model.selectMicrophone(QStringLiteral("usb-1"));
    model.selectMicrophone(std::nullopt);
    EXPECT_EQ(world.actionValues(), (QStringList{"open_vorela", "select_microphone", "select_microphone"}));
    EXPECT_EQ(world.calls, (QStringList{"showMainWindow", "selectMicrophone usb-1", "selectMicrophone <default>"}));
}

TEST(MenuBarViewModelTest, AnalyticsNamesAreSpacedAndCapitalised)
{
    EXPECT_EQ(analyticsDisplayName(QStringLiteral("status_bar_action")), QStringLiteral("Status Bar Action"));
    EXPECT_EQ(analyticsDisplayName(QStringLiteral("logout_completed")), QStringLiteral("Logout Completed"));
    EXPECT_EQ(availableMenuSpeeds().size(), 12u);
    EXPECT_FLOAT_EQ(availableMenuSpeeds().front(), 0.4f);
    EXPECT_FLOAT_EQ(availableMenuSpeeds().back(), 4.5f);
}

} // namespace
} // namespace vorela::statusbar
