// On the real desktop (Xvfb, with openbox started here): the window manager shows the mini player
// and its subtitles over another application's focused window when audio plays; the focus stays
// in that window, also when the play/pause button is clicked, and the click reaches the player.
#include "ReadAloudPanels/player_window_manager.h"
#include "desktop_session.h"
#include "mini_player_fakes.h"

#include "Platform/Accessibility/tests/text_target.h"

#include "Foundation/user_defaults.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUuid>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

namespace Bus = Platform::Accessibility::testing;
using testing::FakeMiniPlayerControls;
using testing::FakeMiniPlayerPlayback;

class Settings final : public PlayerWindowSettings
{
public:
    bool showMiniPlayer() const override { return true; }
    bool showSubtitles() const override { return true; }
    void setShowSubtitles(bool) override {}
    bool hideMiniPlayer() const override { return false; }
    double autoHideMiniPlayerDelay() const override { return 5; }
};

class Text final : public SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return QStringLiteral("Read aloud over the target."); }
    std::optional<TextRange> currentWordRange() const override { return TextRange{5, 5}; }
};

class MiniPlayerFocusDesktopTest : public Bus::DesktopTest
{
};

TEST_F(MiniPlayerFocusDesktopTest, ThePlayerNeverTakesTheFocusFromTheApplicationInFront)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start()) << "openbox did not start";
    Bus::TextTarget target;
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const QString targetWindow = focused->window;
    testing::run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    ASSERT_EQ(testing::inputFocus(), targetWindow);

    QStringList log;
    FakeMiniPlayerPlayback audio;
    FakeMiniPlayerControls controls{log};
    Text text;
    Settings settings;
    QQmlEngine engine;
    auto defaults = fdn::UserDefaults::suite(QStringLiteral("mini-player-focus-")
                                             + QUuid::createUuid().toString(QUuid::WithoutBraces));
    PlayerWindowManager manager({
        .audioService = audio,
        .subtitlesSource = text,
        .settings = settings,
        .defaults = *defaults,
        .makeMiniPlayer =
            [&](std::function<void()> onClose, std::function<void(bool)> onSubtitlesToggle) {
        return std::make_unique<MiniPlayerViewModel>(
            MiniPlayerViewModel::Services{.audioService = audio, .interactor = controls}, std::move(onClose),
            std::move(onSubtitlesToggle));
        },
        .engine = &engine,
    });
    audio.setState(MiniPlayerAudioState::playing);
    testing::settle(800);

    FloatingPlayerPanel* player = manager.panel();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(manager.subtitlesPanel(), nullptr);
    EXPECT_TRUE(player->isExposed());
    EXPECT_TRUE(manager.subtitlesPanel()->isExposed());
    EXPECT_EQ(testing::inputFocus(), targetWindow) << "showing the panels";
    EXPECT_EQ(testing::activeWindow(), targetWindow);

    auto* button = player->rootObject()->findChild<QQuickItem*>(QStringLiteral("playPauseButton"));
    ASSERT_NE(button, nullptr);
    const QPoint inside = player->position()
        + button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    testing::run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                  QString::number(inside.y())});
    testing::run({QStringLiteral("click"), QStringLiteral("1")});
    testing::settle(600);

    EXPECT_EQ(log, QStringList{QStringLiteral("playPause(1,0)")}) << "the click reaches the player";
    EXPECT_EQ(testing::inputFocus(), targetWindow) << "clicking the player";
    EXPECT_EQ(testing::activeWindow(), targetWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}

} // namespace
} // namespace vorela::readaloud
