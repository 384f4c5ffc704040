#include "ReadAloud/Panels/mini_player_view_model.h"
#include "mini_player_fakes.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using testing::FakeMiniPlayerControls;
using testing::FakeMiniPlayerPlayback;

class MiniPlayerViewModelTest : public ::testing::Test, public testing::MiniPlayerHarness
{
};

TEST(MiniPlayerSpeeds, OptionsKeepTheListUnlessTheRateIsNew)
{
    struct Case
    {
        float rate;
        std::size_t count;
    };
    for (const Case& c : {Case{1.0f, 12}, Case{1.0004f, 12}, Case{1.2003f, 12}, Case{1.35f, 13}, Case{0.1f, 13}}) {
        const auto options = speedOptions(c.rate);
        EXPECT_EQ(options.size(), c.count) << c.rate;
        EXPECT_TRUE(std::is_sorted(options.begin(), options.end())) << c.rate;
    }
    const auto withNew = speedOptions(1.35f);
    EXPECT_FLOAT_EQ(withNew[5], 1.35f);
    EXPECT_FLOAT_EQ(withNew[4], 1.2f);
    EXPECT_FLOAT_EQ(withNew[6], 1.5f);
}

TEST(MiniPlayerSpeeds, LabelsInWordsPerMinuteOrAsAFactor)
{
    const QLocale english(QLocale::English);
    EXPECT_EQ(speedLabel(0.4f, true, english), QStringLiteral("80 WPM"));
    EXPECT_EQ(speedLabel(0.6f, true, english), QStringLiteral("120 WPM"));
    EXPECT_EQ(speedLabel(4.5f, true, english), QStringLiteral("900 WPM"));
    EXPECT_EQ(speedLabel(1.35f, true, english), QStringLiteral("270 WPM"));
    EXPECT_EQ(speedLabel(0.4f, false, english), QStringLiteral("0.4×"));
    EXPECT_EQ(speedLabel(1.0f, false, english), QStringLiteral("1×"));
    EXPECT_EQ(speedLabel(1.25f, false, english), QStringLiteral("1.25×"));
    EXPECT_EQ(speedLabel(4.5f, false, english), QStringLiteral("4.5×"));
    EXPECT_EQ(speedLabel(1.5f, false, QLocale(QLocale::German)), QStringLiteral("1,5×"));
}

TEST_F(MiniPlayerViewModelTest, TheGripFacesTheMiddleAndTheCornerIsReportedAsStored)
{
    struct Case
    {
        int raw;
        bool left;
        const char* reported;
    };
    for (const Case& c : {Case{0, true, "0"}, Case{1, false, "1"}, Case{2, true, "2"}, Case{3, false, "3"},
                          Case{7, false, "7"}, Case{-1, false, "-1"}}) {
        corner = c.raw;
        EXPECT_EQ(model.isLeftCorner(), c.left) << c.raw;
        model.trackAction(QStringLiteral("close"));
        EXPECT_EQ(events.back().attributes.value(QStringLiteral("mini_player.screen_corner")).toString(),
                  QLatin1String(c.reported));
    }
}

TEST_F(MiniPlayerViewModelTest, PlayPauseReportsAnalyticsByStateAndIgnoresSuspension)
{
    audio.setState(MiniPlayerAudioState::paused);
    model.playPause();
    audio.setState(MiniPlayerAudioState::playing);
    model.playPause();
    audio.setState(MiniPlayerAudioState::buffering);
    model.playPause();
    EXPECT_EQ(log,
              (QStringList{"event:play_pause", "analytics:play", "playPause(1,0)", "event:play_pause",
                           "analytics:pause", "playPause(1,0)", "event:play_pause", "playPause(1,0)"}));
    EXPECT_EQ(events[0].name, QStringLiteral("mini_player.interacted"));
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.audio_state")).toString(),
              QStringLiteral("paused"));
}

TEST_F(MiniPlayerViewModelTest, CloseReportsTheStateBeforeTheStopThenHides)
{
    audio.setState(MiniPlayerAudioState::playing);
    model.close();
    EXPECT_EQ(log, (QStringList{"event:close", "stop", "onClose"}));
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.audio_state")).toString(),
              QStringLiteral("playing"));
}

TEST_F(MiniPlayerViewModelTest, AnEmptyCurrentVoiceFallsBackToThePreferences)
{
    audio.voiceId = QString();
    EXPECT_EQ(model.currentVoiceId(), QStringLiteral("prefs-voice"));
    audio.voiceId = QStringLiteral("playing-voice");
    EXPECT_EQ(model.currentVoiceId(), QStringLiteral("playing-voice"));
}

TEST_F(MiniPlayerViewModelTest, MenuActionsReportThenAct)
{
    struct Case
    {
        void (MiniPlayerViewModel::*action)();
        QStringList expected;
    };
    const std::vector<Case> cases{
        {&MiniPlayerViewModel::speedUp, {"event:speed_up", "increaseSpeed"}},
        {&MiniPlayerViewModel::slowDown, {"event:slow_down", "decreaseSpeed"}},
        {&MiniPlayerViewModel::cancelPlayback, {"event:cancel_playback", "stop", "playerShouldDismiss"}},
    };
    for (const Case& c : cases) {
        log.clear();
        (model.*c.action)();
        EXPECT_EQ(log, c.expected);
    }
    model.sentenceBack();
    model.sentenceForward();
    EXPECT_EQ(audio.calls, (QStringList{"previousSentence", "nextSentence"}));

    events.clear();
    model.selectSpeed(1.5f);
    EXPECT_DOUBLE_EQ(events.at(0).attributes.value(QStringLiteral("tts.rate")).toDouble(), 1.5);
    EXPECT_EQ(events.at(0).attributes.value(QStringLiteral("mini_player.action")).toString(),
              QStringLiteral("select_speed"));
}

TEST_F(MiniPlayerViewModelTest, ShowPlayerStoresFirstAndHidesOnlyWhenTurnedOff)
{
    model.setShowPlayer(false);
    EXPECT_EQ(log, (QStringList{"event:toggle_show_player", "store:showMiniPlayer", "onClose"}));
    EXPECT_EQ(events.back().attributes.value(QStringLiteral("mini_player.toggle_value")), QVariant(false));
    log.clear();
    model.setShowPlayer(true);
    EXPECT_EQ(log, (QStringList{"event:toggle_show_player", "store:showMiniPlayer"}));
}

TEST_F(MiniPlayerViewModelTest, ShowSubtitlesAlwaysTogglesThePanel)
{
    model.setShowSubtitles(true); // already on: nothing stored
    EXPECT_EQ(log, (QStringList{"event:toggle_subtitles", "subtitlesMode:on", "onSubtitlesToggle:1"}));
    log.clear();
    model.setShowSubtitles(false);
    EXPECT_EQ(
        log,
        (QStringList{"event:toggle_subtitles", "subtitlesMode:off", "store:showSubtitles", "onSubtitlesToggle:0"}));
}

} // namespace
} // namespace vorela::readaloud
