// The tray item in an XEmbed tray (trayer, started here; no watcher on the bus, so the toolkit
// docks the icon there): a left click is the play zone while play and pause show, a right click
// opens the rebuilt menu. Clicks are real pointer clicks (xdotool).
#include "StatusBar/status_bar_controller.h"
#include "status_bar_fakes.h"

#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QProcess>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

using testing::World;
using namespace std::chrono_literals;

// The pointer first rests on the icon, so the click is not the one that brings it in.
bool clickAt(QPoint point, int button)
{
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())})
        != 0)
        return false;
    fdn::testing::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)}) == 0;
}

// An XEmbed tray at the top of the screen, taking icons once it runs.
void startTray(QProcess& trayer)
{
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
                  QStringLiteral("--height"), QStringLiteral("22")});
    ASSERT_TRUE(trayer.waitForStarted()) << "trayer is missing (scripts/bootstrap installs it)";
    ASSERT_TRUE(fdn::testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
}

TEST(StatusBarXEmbedTest, LeftClickPlaysAndRightClickOpensTheMenu)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs scripts/headless-desktop";
    QProcess trayer;
    ASSERT_NO_FATAL_FAILURE(startTray(trayer));

    World world;
    world.playPause = true;
    StatusBarController controller(StatusBarController::Dependencies{world.services(), {}});
    // Docked once trayer has mapped the icon's window at its place.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        return controller.trayIcon().geometry().isValid()
            && QProcess::execute(
                   QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("xdotool search --onlyvisible --class vorela_status_bar_xembed_tests")})
            == 0;
        },
        10s));
    const QRect icon = controller.trayIcon().geometry();
    EXPECT_EQ(icon.width(), icon.height());

    ASSERT_TRUE(clickAt(icon.center(), 1));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return world.calls.contains(QStringLiteral("handlePlayClick")); }, 5s));
    EXPECT_FALSE(controller.statusMenu().menu().isVisible());

    ASSERT_TRUE(clickAt(icon.center(), 3));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return controller.statusMenu().menu().isVisible(); }, 5s));
    QStringList titles;
    for (const QAction* action : controller.statusMenu().menu().actions())
        titles.append(action->text());
    EXPECT_TRUE(titles.contains(QStringLiteral("menuBar.openVorela")));
    // The open menu as a screen reader walks this application's windows.
    Platform::Accessibility::testing::AccessibilityHost self;
    ASSERT_TRUE(self.attach(QCoreApplication::applicationPid())) << self.error().toStdString();
    Platform::Accessibility::testing::AccessibleNodes nodes;
    EXPECT_TRUE(self.missing({{QStringLiteral("menu item"), QStringLiteral("menuBar.openVorela")}}, &nodes).isEmpty())
        << Platform::Accessibility::testing::describe(nodes);
    controller.dismissMenu();
    EXPECT_FALSE(controller.statusMenu().menu().isVisible());

    trayer.kill();
    trayer.waitForFinished();
}

// A screen reader reaches the docked icon and its menu over the bus: the icon is a named button
// whose Press opens the menu, and a Press on a menu item runs its command and closes the menu, as
// a click does.
TEST(StatusBarXEmbedTest, AScreenReaderPressesTheIconAndAMenuItem)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs scripts/headless-desktop";
    QProcess trayer;
    ASSERT_NO_FATAL_FAILURE(startTray(trayer));

    World world;
    StatusBarController controller(StatusBarController::Dependencies{world.services(), {}});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return controller.trayIcon().geometry().isValid(); }, 10s));

    namespace a11y = Platform::Accessibility::testing;
    a11y::AccessibilityHost self;
    ASSERT_TRUE(self.attach(QCoreApplication::applicationPid())) << self.error().toStdString();
    a11y::AccessibleNodes nodes;
    const QString toolTip = controller.trayIcon().toolTip();
    EXPECT_TRUE(self.missing({{QStringLiteral("push button"), toolTip}}, &nodes).isEmpty())
        << "the icon is not on the bus as \"" << toolTip.toStdString() << "\":\n"
        << a11y::describe(nodes);
    if (const std::optional<a11y::AccessibleNode> icon = a11y::find(nodes, QStringLiteral("push button"), toolTip)) {
        EXPECT_TRUE(self.press(*icon)) << self.error().toStdString();
        EXPECT_TRUE(fdn::testing::waitUntil([&] { return controller.statusMenu().menu().isVisible(); }, 5s));
        // Escape closes the menu the Press opened.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(fdn::testing::waitUntil([&] { return !controller.statusMenu().menu().isVisible(); }, 5s))
            << "Escape left the menu open";
        EXPECT_TRUE(self.press(*icon)) << self.error().toStdString();
    }
    if (!controller.statusMenu().menu().isVisible())
        controller.trayIcon().contextMenu()->popup(controller.trayIcon().geometry().center());
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return controller.statusMenu().menu().isVisible(); }, 5s));

    const QString open = QStringLiteral("menuBar.openVorela");
    ASSERT_TRUE(self.missing({{QStringLiteral("menu item"), open}}, &nodes).isEmpty()) << a11y::describe(nodes);
    const std::optional<a11y::AccessibleNode> item = a11y::find(nodes, QStringLiteral("menu item"), open);
    ASSERT_TRUE(item && self.press(*item)) << self.error().toStdString();
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return world.calls.contains(QStringLiteral("showMainWindow")); }, 5s));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !controller.statusMenu().menu().isVisible(); }, 5s))
        << "the menu stays open after the Press";

    trayer.kill();
    trayer.waitForFinished();
}

} // namespace
} // namespace vorela::statusbar
