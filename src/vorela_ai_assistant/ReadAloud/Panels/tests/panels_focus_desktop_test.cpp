// On the real desktop (Xvfb, with openbox started here): the tooltip, the player and its subtitles appear over
// another application's focused window and the keyboard focus stays in that window, also when
// the player is clicked. The click still reaches the player's content.
#include "ReadAloud/Panels/floating_panels.h"
#include "AppUI/testing/panel_forms.h"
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

    SpeedTooltipService tooltip([] { return true; }, AppUI::testing::x11PanelForms());
    tooltip.show(1.5f, false);

    QTemporaryDir dir;
    const QString qml = dir.filePath(QStringLiteral("Player.qml"));
    QFile file(qml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nRectangle { color: 'steelblue'; property int clicks: 0\n"
               "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ } }\n");
    file.close();
    FloatingPlayerPanel player{QUrl::fromLocalFile(qml), AppUI::testing::x11PanelForms()};
    const QRectF frame = player.placementFrame();
    player.setPosition(windowOrigin(ScreenCorner::topRight, QSizeF(player.size()), frame, snapInset).toPoint());
    FloatingSubtitlesPanel subtitles{QUrl(), AppUI::testing::x11PanelForms()};
    subtitles.setColor(Qt::darkGray);
    subtitles.attachTo(player);
    subtitles.setPosition(player.x() + player.width() - subtitles.width(), player.y() + player.height() + 8);
    player.show();
    subtitles.show();
    settleUntil([&] { return player.isExposed() && subtitles.isExposed() && tooltip.panel()->isVisible(); }, 10000);
    settle(300);

    EXPECT_TRUE(player.isExposed());
    EXPECT_TRUE(tooltip.panel()->isVisible());
    EXPECT_EQ(inputFocus(), targetWindow) << "showing the panels";
    EXPECT_EQ(activeWindow(), targetWindow);

    // The click goes where the server has the player: on a loaded machine Qt's geometry of an
    // override-redirect window can keep the first configure's (0,0), and a click there reaches the root.
    const QString playerWindow = QString::number(player.winId());
    const auto serverGeometry = [&] {
        QRect geometry;
        for (const QString& line : run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), playerWindow})
                                       .split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QStringLiteral("X=")))
                geometry.moveLeft(value.toInt());
            else if (line.startsWith(QStringLiteral("Y=")))
                geometry.moveTop(value.toInt());
            else if (line.startsWith(QStringLiteral("WIDTH=")))
                geometry.setWidth(value.toInt());
            else if (line.startsWith(QStringLiteral("HEIGHT=")))
                geometry.setHeight(value.toInt());
        }
        return geometry;
    };
    EXPECT_TRUE(settleUntil([&] { return serverGeometry().size() == player.size(); }, 10000)) << "the player is mapped";
    const QPoint inside = serverGeometry().topLeft() + QPoint(60, 40);
    run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
         QString::number(inside.y())});
    run({QStringLiteral("click"), QStringLiteral("1")});
    settleUntil([&] { return player.rootObject()->property("clicks").toInt() == 1; }, 10000);
    settle(300);

    EXPECT_EQ(player.rootObject()->property("clicks").toInt(), 1) << "the click reaches the player";
    EXPECT_EQ(inputFocus(), targetWindow) << "clicking the player";
    EXPECT_EQ(activeWindow(), targetWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
}

} // namespace
} // namespace vorela::readaloud
