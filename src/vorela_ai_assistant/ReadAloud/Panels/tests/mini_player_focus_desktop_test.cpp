// On the real desktop (Xvfb, with openbox started here): the window manager shows the mini player
// and its subtitles over another application's focused window when audio plays; the focus stays
// in that window, also when the play/pause button is clicked, and the click reaches the player.
#include "ReadAloud/Panels/player_window_manager.h"
#include "desktop_session.h"
#include "shown_player.h"

#include "Platform/Accessibility/tests/text_target.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

namespace Bus = Platform::Accessibility::testing;
using testing::ShownPlayer;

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

    ShownPlayer shown;
    PlayerWindowManager& manager = shown.manager;
    QStringList& log = shown.log;
    shown.audio.setState(MiniPlayerAudioState::playing);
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
