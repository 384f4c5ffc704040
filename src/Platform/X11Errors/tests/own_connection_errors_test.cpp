// On the headless desktop's X server: errors on our own connections are ignored, while another
// connection's still reach the handler that was installed before ours.
#include "Platform/X11Errors/own_connection_errors.h"

#include "Foundation/testing/desktop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

int othersErrors = 0;

int countOthersErrors(Display*, XErrorEvent*)
{
    ++othersErrors;
    return 0;
}

// Maps a window that no longer exists: the server answers BadWindow.
void failARequest(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XMapWindow(display, window);
    XSync(display, False);
}

TEST(OwnConnectionErrors, AreIgnoredWhileOtherConnectionsStillReachTheEarlierHandler)
{
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "runs on the headless desktop";
    XSetErrorHandler(countOthersErrors);
    Display* own = XOpenDisplay(nullptr);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(own && other);

    Platform::X11::adoptErrors(own);
    failARequest(own);
    EXPECT_EQ(othersErrors, 0);
    failARequest(other);
    EXPECT_EQ(othersErrors, 1);

    Platform::X11::releaseErrors(own);
    failARequest(own);
    EXPECT_EQ(othersErrors, 2) << "a released connection is no longer ours";

    XCloseDisplay(own);
    XCloseDisplay(other);
}

} // namespace
