// On the headless desktop with openbox: the root window's notices of the current desktop and the
// active window and of the stacking reach the watch, and a full-screen active window is told on its screen only;
// the own-window test, the activation of another process's window and the following of its geometry;
// the stacking of normal windows, without the tool windows above them.
#include "Platform/Workspace/desktop_space_watch.h"
#include "Platform/Workspace/window_stacking.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"
#include "Platform/Workspace/xcb_reads_p.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace Platform {
namespace {

using namespace std::chrono_literals;

void xdotool(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

TEST(DesktopSpaceWatch, AnnouncesDesktopAndActiveWindowAndTellsAFullScreenWindowOnItsScreen)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the headless desktop";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());

    const auto watch = makeX11DesktopSpaceWatch();
    int desktops = 0;
    int activeWindows = 0;
    const auto desktopNotices = watch->observe(DesktopSpaceChange::currentDesktop, [&] { ++desktops; });
    const auto activeNotices = watch->observe(DesktopSpaceChange::activeWindow, [&] { ++activeWindows; });
    // Openbox announces its desktops once it manages the screen.
    fdn::testing::eventually([] { return false; }, 1500ms);
    desktops = 0;
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return desktops > 0; }));
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_FALSE(watch->isFullScreenActive(screen));
    QWindow window;
    window.resize(320, 200);
    activeWindows = 0;
    window.showFullScreen();
    EXPECT_TRUE(fdn::testing::eventually([&] { return activeWindows > 0 && watch->isFullScreenActive(screen); }));
    EXPECT_FALSE(watch->isFullScreenActive(screen.translated(screen.width(), 0))) << "another screen";
    window.showNormal();
    EXPECT_TRUE(fdn::testing::eventually([&] { return !watch->isFullScreenActive(screen); }));

    // A second managed window over the first, then the first raised back: each restacks.
    int restacks = 0;
    const auto stackingNotices = watch->observe(DesktopSpaceChange::stacking, [&] { ++restacks; });
    QWindow other;
    other.resize(200, 100);
    other.show();
    EXPECT_TRUE(fdn::testing::eventually([&] { return restacks > 0; })) << "a window came";
    fdn::testing::eventually([] { return false; }, 300ms);
    restacks = 0;
    window.raise();
    EXPECT_TRUE(fdn::testing::eventually([&] { return restacks > 0; })) << "a window was raised";

    other.close();
    window.close();
    windowManager.stop();
}

// Dock windows of our own along the bottom edge, as a panel program maps them: placed by
// themselves, with or without a strut reserving their band.
class TestDocks
{
public:
    TestDocks() { m_connection = XcbReads::connectToRoot(m_root); }
    ~TestDocks()
    {
        for (const xcb_window_t window : m_windows)
            xcb_destroy_window(m_connection.get(), window);
        xcb_flush(m_connection.get());
    }
    bool valid() const { return m_connection != nullptr; }

    // Along the bottom edge, `thickness` high; `frame` in place of that, if given.
    xcb_window_t map(int thickness, bool reservesStrut, std::optional<QRect> frame = std::nullopt, bool shown = true)
    {
        xcb_connection_t* c = m_connection.get();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect rect = frame.value_or(QRect(0, screen.height() - thickness, screen.width(), thickness));
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_root, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        const xcb_atom_t dock = XcbReads::atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XcbReads::atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &dock);
        if (reservesStrut) {
            const uint32_t strut[12] = {0, 0, 0, uint32_t(thickness), 0, 0, 0, 0, 0, 0, 0, uint32_t(screen.width())};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XcbReads::atom(c, "_NET_WM_STRUT_PARTIAL"),
                                XCB_ATOM_CARDINAL, 32, 12, strut);
        }
        if (shown)
            xcb_map_window(c, window);
        XcbReads::Freed<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        m_windows.push_back(window);
        return window;
    }

    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection.get(), window);
        xcb_flush(m_connection.get());
        std::erase(m_windows, window);
    }

private:
    XcbReads::Connection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> m_windows;
};

// Told from the docks' own windows, not from a frame tracked meanwhile: no dock and a dock
// reserving its band are no hiding dock; a dock that reserves nothing is one.
TEST(DesktopSpaceWatch, TellsADockThatReservesNoStrutAsHidingAndAnnouncesDocksComingAndGoing)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the headless desktop";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const auto watch = makeX11DesktopSpaceWatch();
    const QList<QRect> screens{QGuiApplication::primaryScreen()->geometry()};
    const auto dockAutohides = [&] { return watch->dockAutohides(screens); };
    TestDocks docks;
    ASSERT_TRUE(docks.valid());
    EXPECT_EQ(dockAutohides(), std::optional(false)) << "no dock";
    // A toolkit's hidden helper window of the dock type, in a corner and off every edge.
    docks.map(1, false, QRect(0, 0, 1, 1), false);
    EXPECT_EQ(dockAutohides(), std::optional(false)) << "a helper window is no dock";

    int notices = 0;
    const auto dockNotices = watch->observe(DesktopSpaceChange::dockWindows, [&] { ++notices; });
    const xcb_window_t reserving = docks.map(40, true);
    EXPECT_TRUE(fdn::testing::eventually([&] { return notices > 0; })) << "a dock shown";
    EXPECT_EQ(dockAutohides(), std::optional(false)) << "a dock reserving its band";

    notices = 0;
    const xcb_window_t hiding = docks.map(4, false);
    EXPECT_TRUE(fdn::testing::eventually([&] { return notices > 0; }));
    EXPECT_EQ(dockAutohides(), std::optional(true)) << "a dock that reserves nothing";
    // Hidden, it waits off screen but for a strip along the edge.
    const xcb_window_t hidden = docks.map(0, false, QRect(screens[0].width() - 2, 100, 2, 400), false);
    docks.destroy(hiding);
    EXPECT_TRUE(fdn::testing::eventually([&] { return dockAutohides() == std::optional(true); }))
        << "a hidden dock along the right edge";

    notices = 0;
    docks.destroy(hidden);
    EXPECT_TRUE(fdn::testing::eventually([&] { return notices > 0; })) << "a dock gone";
    EXPECT_EQ(dockAutohides(), std::optional(false));
    docks.destroy(reserving);
    EXPECT_TRUE(fdn::testing::eventually([&] { return dockAutohides() == std::optional(false); }));
}

TEST(DesktopSpaceWatch, ReadsTheFullScreenAtomInAWindowStateList)
{
    const quint32 atoms[] = {7, 42, 9};
    const QByteArray value(reinterpret_cast<const char*>(atoms), sizeof atoms);
    EXPECT_TRUE(wmStateHoldsAtom(32, value, 42));
    EXPECT_FALSE(wmStateHoldsAtom(32, value, 8));
    EXPECT_FALSE(wmStateHoldsAtom(8, value, 42)) << "not a list of atoms";
    EXPECT_FALSE(wmStateHoldsAtom(32, value.left(6), 9)) << "a cut item is no atom";
}

// Another process's window beside one of ours: the point test tells them apart, activation
// brings the other one to the front, and its moves are announced while it is followed.
TEST(DesktopSpaceWatch, TellsOurWindowsActivatesAnotherProcessAndFollowsItsGeometry)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the headless desktop";
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    const auto watch = makeX11DesktopSpaceWatch();

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), {QStringLiteral("--text"), QStringLiteral("x")});
    ASSERT_TRUE(other.waitForStarted(5000));
    QString otherWindow;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        other.waitForReadyRead(100);
        while (other.canReadLine()) {
            const QString line = QString::fromUtf8(other.readLine()).trimmed();
            if (line.startsWith(QLatin1String("window ")))
                otherWindow = line.mid(7);
        }
        return !otherWindow.isEmpty();
        },
        30s));
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), otherWindow, QStringLiteral("600"),
             QStringLiteral("100")});

    // Ours over a corner of the other window, shown last: in front there.
    QWindow ours;
    ours.setGeometry(400, 60, 240, 200);
    ours.show();
    const QPoint overlap(620, 110);
    ASSERT_TRUE(fdn::testing::eventually([&] { return watch->isPointOverOwnWindow(overlap); }));
    const qint32 otherPid = qint32(other.processId());
    auto activePid = [] {
        QProcess query;
        query.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
        query.waitForFinished(5000);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed().toInt();
    };
    // Qt defers an activation asked before it has seen its window mapped, and would send it only
    // once it does: after the other window's activation below, taking the front back.
    ASSERT_TRUE(fdn::testing::eventually([&] { return ours.isExposed(); }));
    ours.requestActivate();
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return ours.isActive() && activePid() == qint32(QCoreApplication::applicationPid()); }));
    EXPECT_FALSE(watch->activateWindowOf(otherPid + 100000)) << "no such process";
    ASSERT_TRUE(watch->activateWindowOf(otherPid));
    EXPECT_TRUE(fdn::testing::eventually([&] { return activePid() == otherPid; }));
    // Raised in front of ours: the same point is another process's window now.
    EXPECT_TRUE(fdn::testing::eventually([&] { return !watch->isPointOverOwnWindow(overlap); }));
    EXPECT_TRUE(watch->isPointOverOwnWindow(QPoint(420, 80))) << "ours where the other does not reach";

    int moves = 0;
    const auto geometryNotices = watch->observe(DesktopSpaceChange::followedWindowGeometry, [&] { ++moves; });
    watch->followTopLevelOf(otherPid);
    xdotool({QStringLiteral("windowmove"), otherWindow, QStringLiteral("620"), QStringLiteral("140")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return moves > 0; })) << "the followed window moved";
    watch->followTopLevelOf(std::nullopt);
    fdn::testing::eventually([] { return false; }, 300ms);
    moves = 0;
    xdotool({QStringLiteral("windowmove"), otherWindow, QStringLiteral("640"), QStringLiteral("160")});
    fdn::testing::eventually([] { return false; }, 500ms);
    EXPECT_EQ(moves, 0) << "no longer followed";

    ours.close();
    other.kill();
    other.waitForFinished(2000);
    windowManager.stop();
}

// A normal window on openbox, and what the stacking lists in front of the desktop.
class StackingOverANormalWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the headless desktop";
        ASSERT_TRUE(windowManager.start());
        // Under load openbox drops a window mapped in its first moments (seen unmanaged, never shown).
        fdn::testing::eventually([] { return false; }, 1500ms);
        normal.setTitle(QStringLiteral("Normal"));
        normal.setGeometry(100, 100, 300, 200);
        normal.show();
        ASSERT_TRUE(fdn::testing::eventually([&] { return titles().contains(QStringLiteral("Normal")); }))
            << "stacked: " << titles().toStdString();
    }
    void TearDown() override
    {
        normal.close();
        windowManager.stop();
    }

    static QString titles()
    {
        QStringList listed;
        for (const StackedWindow& window : clientWindowsFrontToBack().value_or(std::vector<StackedWindow>{}))
            listed << window.title.value_or(QString());
        return listed.join(QStringLiteral(", "));
    }

    fdn::testing::WindowManager windowManager;
    QWindow normal;
};

// Qt lists a tool window's types as utility, then normal for managers that know no utility: a
// floating panel over a normal window is no window in front of the desktop.
TEST_F(StackingOverANormalWindow, AToolWindowAboveItIsLeftOut)
{
    QWindow panel;
    panel.setTitle(QStringLiteral("Panel"));
    panel.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel.setGeometry(150, 120, 200, 60);
    panel.show();
    ASSERT_TRUE(fdn::testing::eventually([&] { return panel.isExposed(); }));
    fdn::testing::eventually([] { return false; }, 300ms);
    EXPECT_EQ(titles(), QStringLiteral("Normal"));
    panel.close();
}

// A dialog is an application's own window, typed into like a normal one (a GTK dialog lists
// dialog alone, a Qt one dialog before normal).
TEST_F(StackingOverANormalWindow, ADialogAboveItIsInFront)
{
    QWindow dialog;
    dialog.setTitle(QStringLiteral("Dialog"));
    dialog.setFlags(Qt::Dialog);
    dialog.setGeometry(150, 120, 200, 100);
    dialog.show();
    EXPECT_TRUE(fdn::testing::eventually([&] { return titles() == QStringLiteral("Dialog, Normal"); }))
        << "stacked: " << titles().toStdString();
    dialog.close();
}

} // namespace
} // namespace Platform

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs without the desktop: the offscreen platform then.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
