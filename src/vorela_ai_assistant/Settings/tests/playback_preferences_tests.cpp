#include "Settings/playback_preferences.h"

#include "fake_current_user_observer.h"

#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;

namespace {

class PlaybackPreferencesTest : public ::testing::Test
{
protected:
    settings_testing::ObserverContainer services;
    std::shared_ptr<PlaybackUserSettings> settings = services.observer->interactor->playback();
    int didChangePosts = 0;
    fdn::NotificationToken token = services.container.resolve(fdn::notificationCenterKey)
                                       ->addObserver(PlaybackPreferences::didChangeNotification, nullptr,
                                                     [this](const fdn::Notification&) { ++didChangePosts; });
};

TEST_F(PlaybackPreferencesTest, LoadTakesTheSettingsAndPostsOnce)
{
    runTask(settings->voiceId->set(QStringLiteral("anna")));
    PlaybackPreferences preferences(services.currentUser(), services.center());
    EXPECT_EQ(preferences.voiceId(), QStringLiteral("mervane"));
    EXPECT_EQ(preferences.autoHideMiniPlayerDelay(), 5.0);
    EXPECT_EQ(*preferences.playShortcut(), *PlaybackUserSettings::defaultPlayShortcut().keyCombo);
    runUntilIdle();
    EXPECT_EQ(preferences.voiceId(), QStringLiteral("anna"));
    EXPECT_EQ(didChangePosts, 1);
}

TEST_F(PlaybackPreferencesTest, LoadPostsOnceEvenWithoutChanges)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    EXPECT_EQ(didChangePosts, 1);
}

TEST_F(PlaybackPreferencesTest, SpeedCommitNotifiesPostsAndWrites)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    didChangePosts = 0;
    QSignalSpy speed(&preferences, &PlaybackPreferences::speedRateChanged);

    preferences.updateSpeedRate(1.0f);
    runUntilIdle();
    EXPECT_EQ(speed.count(), 0);
    EXPECT_EQ(didChangePosts, 0);
    EXPECT_EQ(settings->speedRate->valueRevision(), 0u);

    preferences.updateSpeedRate(1.5f);
    runUntilIdle();
    EXPECT_EQ(speed.count(), 1);
    EXPECT_EQ(didChangePosts, 1); // the echo from the setting changes nothing
    EXPECT_EQ(settings->speedRate->value(), 1.5f);
}

TEST_F(PlaybackPreferencesTest, QuietCommitsWriteWithoutPosting)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    didChangePosts = 0;
    preferences.updateVoiceId(QStringLiteral("bo"));
    preferences.updateShowMiniPlayer(false);
    preferences.updateShowSubtitles(false);
    runUntilIdle();
    EXPECT_EQ(didChangePosts, 0);
    EXPECT_EQ(settings->voiceId->value(), QStringLiteral("bo"));
    EXPECT_FALSE(settings->showMiniPlayer->value());
    EXPECT_FALSE(settings->showSubtitles->value());
}

TEST_F(PlaybackPreferencesTest, ChangesMadeElsewhereFlowIn)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    didChangePosts = 0;
    runTask(settings->showSpeedInMenuBar->set(true));
    runUntilIdle();
    EXPECT_TRUE(preferences.showSpeedInMenuBar());
    EXPECT_EQ(didChangePosts, 1);
    runTask(settings->showSubtitles->set(false));
    runUntilIdle();
    EXPECT_FALSE(preferences.showSubtitles());
    EXPECT_EQ(didChangePosts, 1);
}

TEST_F(PlaybackPreferencesTest, ShortcutMirrorsOnlyTheKeyCombination)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    didChangePosts = 0;
    QSignalSpy play(&preferences, &PlaybackPreferences::playShortcutChanged);
    ShortcutSetting sameCombo = PlaybackUserSettings::defaultPlayShortcut();
    sameCombo.activationType = ShortcutActivationType::doubleTap;
    runTask(settings->playShortcut->set(sameCombo));
    runUntilIdle();
    EXPECT_EQ(play.count(), 0);
    EXPECT_EQ(didChangePosts, 0);

    ShortcutSetting newCombo = sameCombo;
    newCombo.keyCombo = KeyCombo::make(35, 0x800);
    runTask(settings->playShortcut->set(newCombo));
    runUntilIdle();
    EXPECT_EQ(play.count(), 1);
    EXPECT_EQ(didChangePosts, 1);
    EXPECT_EQ(preferences.playShortcut()->keyCode(), 35);
}

TEST_F(PlaybackPreferencesTest, PlainWriteStaysInMemoryUntilTheSettingSpeaks)
{
    PlaybackPreferences preferences(services.currentUser(), services.center());
    runUntilIdle();
    preferences.setHideMiniPlayer(false);
    EXPECT_TRUE(settings->hideMiniPlayer->value());
    runTask(settings->hideMiniPlayer->set(false));
    runTask(settings->hideMiniPlayer->set(true));
    runUntilIdle();
    EXPECT_TRUE(preferences.hideMiniPlayer());
}

TEST_F(PlaybackPreferencesTest, DestroyedBeforeLoadingTouchesNothing)
{
    runTask(settings->voiceId->set(QStringLiteral("anna")));
    {
        PlaybackPreferences preferences(services.currentUser(), services.center());
    }
    runUntilIdle();
    EXPECT_EQ(didChangePosts, 0);
}

} // namespace
