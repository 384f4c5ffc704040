// The window probe on a real X display while another client creates and destroys windows as fast
// as it can: a window gone between two requests must not end our process.
#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Foundation/testing/desktop.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Platform::ScreenshotShortcut;

TEST(WindowProbeDesktopTest, WindowsVanishingDuringTheProbeAreSkipped)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    std::atomic<bool> stop{false};
    std::thread churn([&stop] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        while (!stop) {
            const xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(connection, window);
            xcb_destroy_window(connection, window);
            xcb_flush(connection);
        }
        xcb_disconnect(connection);
    });
    for (int i = 0; i < 400; ++i)
        EXPECT_FALSE(isWindowVisible({QStringLiteral("no-such-window-class")}));
    stop = true;
    churn.join();
}
