// On the headless desktop with openbox: the root window's notices of the current desktop and the
// active window reach the watch, and a full-screen active window is told on its screen only.
#include "Platform/Workspace/desktop_space_watch.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"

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

    window.close();
    windowManager.stop();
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
