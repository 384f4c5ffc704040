// What the X11-only services the application builds at start answer on a Wayland session without an
// X display (run in scripts/headless-desktop --wayland): none or unknown, at once, never an error;
// the display outputs come from the session's screens instead.

#include "Platform/Compositing/window_composition.h"
#include "Platform/Displays/display_outputs.h"
#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "Platform/Pointer/x11_pointer_monitor.h"
#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"
#include "Platform/SecureInput/x11_secure_input_monitor.h"
#include "Platform/Workspace/desktop_space_watch.h"
#include "Platform/Workspace/running_applications.h"
#include "Platform/Workspace/window_stacking.h"
#include "Platform/Workspace/x11_workspace_system_reader.h"

#include "Foundation/testing/wait_until.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

bool inWaylandDesktop()
{
    return qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        && QGuiApplication::platformName() == QLatin1String("wayland");
}

TEST(WaylandSessionServices, TheX11ServicesAnswerNoneWithoutAnXDisplay)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    ASSERT_FALSE(qEnvironmentVariableIsSet("DISPLAY"));

    EXPECT_EQ(Platform::Pointer::X11PointerMonitor::open(), nullptr);

    const auto space = Platform::makeX11DesktopSpaceWatch();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_FALSE(space->isFullScreenActive(screen));
    EXPECT_EQ(space->dockAutohides({screen}), std::nullopt);
    EXPECT_FALSE(space->isPointOverOwnWindow(screen.center()));
    EXPECT_FALSE(space->activateWindowOf(::getpid()));
    space->followTopLevelOf(::getpid());

    // Wayland compositors always compose: panels keep their translucent form.
    EXPECT_TRUE(Platform::makeX11CompositorWatch()->isCompositing());

    Platform::X11WorkspaceSystemReader reader;
    EXPECT_FALSE(reader.watchActiveWindow([] {}));
    EXPECT_EQ(reader.activeWindow(), std::nullopt);
    EXPECT_EQ(Platform::clientWindowsFrontToBack(), std::nullopt);
    EXPECT_EQ(Platform::activeWindowProcess(), std::nullopt);
    EXPECT_TRUE(
        Platform::systemRunningApplicationsReader()->runningApplications(QStringLiteral("org.kde.kate")).empty());
    EXPECT_FALSE(Platform::ScreenshotShortcut::isWindowVisible({QStringLiteral("spectacle")}));

    // The monitor's thread gives up at once: secure input stays off.
    Platform::SecureInput::X11SecureInputMonitor secureInput;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secureInput.isConnected());
    EXPECT_FALSE(secureInput.isActive());

    // Without the server's keymap the layout is the environment's (or xkbcommon's default).
    Platform::XkbKeyboardLayoutSource layouts;
    EXPECT_NE(layouts.resolveCurrentLayout(), nullptr);
}

TEST(WaylandSessionServices, TheDisplayOutputsAreTheSessionsScreens)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    const auto outputs = Platform::makeSessionDisplayOutputs()->outputs();
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(outputs.size(), std::size_t(screens.size()));
    ASSERT_FALSE(outputs.empty());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i].name, screens[int(i)]->name());
        EXPECT_TRUE(outputs[i].isConnected);
        EXPECT_TRUE(outputs[i].isActive);
    }
}

// A GTK 3 window on Wayland: it comes to the front, and the session's reader names its process.
TEST(WaylandSessionServices, TheActiveWindowIsTheApplicationTheAccessibilityBusAnnounces)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    const auto reader = Platform::makeSessionWorkspaceSystemReader();
    int changes = 0;
    ASSERT_TRUE(reader->watchActiveWindow([&changes] { ++changes; }));
    EXPECT_EQ(reader->activeWindow(), std::nullopt);

    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import gi\n"
                                 "gi.require_version('Gtk', '3.0')\n"
                                 "from gi.repository import Gtk\n"
                                 "w = Gtk.Window(title='front')\n"
                                 "w.add(Gtk.Entry())\n"
                                 "w.show_all()\n"
                                 "Gtk.main()\n")});
    ASSERT_TRUE(window.waitForStarted(5000));
    const bool named = fdn::testing::waitUntil(
        [&] {
        const auto active = reader->activeWindow();
        return active && active->processId == window.processId();
        },
        std::chrono::seconds(15));
    window.kill();
    window.waitForFinished(5000);
    EXPECT_TRUE(named) << "changes seen: " << changes;
    EXPECT_GE(changes, 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing runs outside any desktop: never depend on a display there.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
