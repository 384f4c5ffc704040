// On the real desktop (Xvfb, with openbox started here): the tooltip, the player and its subtitles appear over
// another application's focused window and the keyboard focus stays in that window, also when
// the player is clicked. The click still reaches the player's content.
#include "ReadAloud/Panels/floating_panels.h"
#include "ReadAloud/Panels/tooltip_services.h"

#include "Platform/Accessibility/tests/text_target.h"

#include "desktop_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

namespace Bus = Platform::Accessibility::testing;
using namespace testing;

class PanelsFocusDesktopTest : public Bus::DesktopTest
{
};

TEST_F(PanelsFocusDesktopTest, PanelsNeverTakeTheFocusFromTheApplicationInFront)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.start()) << "openbox did not start";
    Bus::TextTarget target;
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const QString targetWindow = focused->window;
    // Through the window manager too, so that it names the target its active window.
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    ASSERT_EQ(inputFocus(), targetWindow);
    ASSERT_EQ(activeWindow(), targetWindow);

    SpeedTooltipService tooltip([] { return true; });
    tooltip.show(1.5f, false);

    QTemporaryDir dir;
    const QString qml = dir.filePath(QStringLiteral("Player.qml"));
    QFile file(qml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nRectangle { color: 'steelblue'; property int clicks: 0\n"
               "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ } }\n");
    file.close();
    FloatingPlayerPanel player{QUrl::fromLocalFile(qml)};
    const QRectF frame = player.placementFrame();
    player.setPosition(windowOrigin(ScreenCorner::topRight, QSizeF(player.size()), frame, snapInset).toPoint());
    FloatingSubtitlesPanel subtitles{QUrl()};
    subtitles.setColor(Qt::darkGray);
    subtitles.attachTo(player);
    subtitles.setPosition(player.x() + player.width() - subtitles.width(), player.y() + player.height() + 8);
    player.show();
    subtitles.show();
    settle(800);

    EXPECT_TRUE(player.isExposed());
    EXPECT_TRUE(tooltip.panel()->isVisible());
    EXPECT_EQ(inputFocus(), targetWindow) << "showing the panels";
    EXPECT_EQ(activeWindow(), targetWindow);

    const QPoint inside = player.position() + QPoint(60, 40);
    run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
         QString::number(inside.y())});
    run({QStringLiteral("click"), QStringLiteral("1")});
    settle(600);

    EXPECT_EQ(player.rootObject()->property("clicks").toInt(), 1) << "the click reaches the player";
    EXPECT_EQ(inputFocus(), targetWindow) << "clicking the player";
    EXPECT_EQ(activeWindow(), targetWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}

} // namespace
} // namespace vorela::readaloud
