// The tray item in an XEmbed tray (trayer, started here; no watcher on the bus, so the toolkit
// docks the icon there): a left click is the play zone while play and pause show, a right click
// opens the rebuilt menu. Clicks are real pointer clicks (xdotool).
#include "StatusBar/status_bar_controller.h"
#include "status_bar_fakes.h"

#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QMenu>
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

// A screen reader walking the open menu and its voice submenu: each section header is a heading it
// can read and not press, and a voice whose shown title is cut is named whole.
TEST(StatusBarXEmbedTest, AScreenReaderReadsTheHeadersAsHeadingsAndTheVoicesWhole)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs scripts/headless-desktop";
    QProcess trayer;
    ASSERT_NO_FATAL_FAILURE(startTray(trayer));

    World world;
    using Section = readaloud::MenuBarVoiceMenuSection;
    const readaloud::MenuBarVoiceMenuItem longName{QStringLiteral("en-gb-1"), QStringLiteral("English (Great Britain)"),
                                                   QStringLiteral("UK English Female"), false};
    const readaloud::MenuBarVoiceMenuItem shortName{QStringLiteral("en-us-1"), QStringLiteral("Ava"), {}, false};
    world.sections = {Section{Section::Kind::language, QStringLiteral("English"), {longName, shortName}}};
    StatusBarController controller(StatusBarController::Dependencies{world.services(), {}});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return controller.trayIcon().geometry().isValid(); }, 10s));
    ASSERT_NE(longName.displayTitle(), longName.wholeTitle()) << "the row shows a cut title";

    namespace a11y = Platform::Accessibility::testing;
    a11y::AccessibilityHost self;
    ASSERT_TRUE(self.attach(QCoreApplication::applicationPid())) << self.error().toStdString();
    QMenu& menu = *controller.trayIcon().contextMenu();
    menu.popup(controller.trayIcon().geometry().center());
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return menu.isVisible(); }, 5s));
    QStringList headers;
    QAction* voiceRow = nullptr;
    for (QAction* action : menu.actions()) {
        if (!action->isEnabled() && !action->isSeparator() && !action->menu())
            headers.append(action->text());
        if (action->menu() && action->menu()->objectName() == QLatin1String("voiceMenu"))
            voiceRow = action;
    }
    ASSERT_GE(headers.size(), 2) << "the dictation and listening headers";
    ASSERT_NE(voiceRow, nullptr);

    // A header is a heading to read, with nothing to press; the items beside it stay items.
    const auto headersAreHeadings = [&](const QStringList& named, a11y::AccessibleNodes& nodes) {
        std::vector<a11y::RoleAndName> expected;
        for (const QString& header : named)
            expected.push_back({QStringLiteral("heading"), header});
        EXPECT_TRUE(self.missing(expected, &nodes).isEmpty()) << a11y::describe(nodes);
        for (const QString& header : named) {
            SCOPED_TRACE(header.toStdString());
            EXPECT_FALSE(a11y::contains(nodes, QStringLiteral("menu item"), header)) << "a header is no item";
            if (const std::optional<a11y::AccessibleNode> heading = a11y::find(nodes, QStringLiteral("heading"),
                                                                               header)) {
                EXPECT_EQ(self.actions(*heading).value_or(QStringList{QStringLiteral("none read")}), QStringList{});
            }
        }
    };
    a11y::AccessibleNodes nodes;
    headersAreHeadings(headers, nodes);
    EXPECT_TRUE(a11y::contains(nodes, QStringLiteral("menu item"), QStringLiteral("menuBar.openVorela")))
        << a11y::describe(nodes);

    // The voice submenu: its language header a heading, the cut voice named whole and still a voice.
    menu.setActiveAction(voiceRow);
    QMenu* voices = voiceRow->menu();
    if (!fdn::testing::waitUntil([&] { return voices->isVisible(); }, 2s))
        voices->popup(menu.geometry().topRight());
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return voices->isVisible(); }, 5s));
    headersAreHeadings({QStringLiteral("ENGLISH")}, nodes);
    EXPECT_TRUE(self.missing({{QStringLiteral("menu item"), longName.wholeTitle()},
                              {QStringLiteral("menu item"), QStringLiteral("Ava")}},
                             &nodes)
                    .isEmpty())
        << a11y::describe(nodes);
    EXPECT_FALSE(a11y::contains(nodes, QStringLiteral("menu item"), longName.displayTitle()));
    if (const std::optional<a11y::AccessibleNode> voice = a11y::find(nodes, QStringLiteral("menu item"),
                                                                     longName.wholeTitle())) {
        EXPECT_TRUE(self.press(*voice)) << self.error().toStdString();
        EXPECT_TRUE(fdn::testing::waitUntil(
            [&] { return world.calls.contains(QStringLiteral("changeToListedVoice en-gb-1")); }, 5s))
            << world.calls.join(QLatin1Char(',')).toStdString();
    }
    controller.dismissMenu();

    trayer.kill();
    trayer.waitForFinished();
}

} // namespace
} // namespace vorela::statusbar
