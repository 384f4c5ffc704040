#include "Platform/DockFrame/dock_frame_reader.h"

#include "Foundation/testing/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace Platform {
namespace {

// Our own windows on the test desktop, typed as docks (or not) through their own connection.
class X11DockFrameReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display";
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        const int screen = DefaultScreen(display);
        screenRect = QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    }
    void TearDown() override
    {
        if (!display)
            return;
        for (Window w : windows)
            XDestroyWindow(display, w);
        XCloseDisplay(display);
    }

    Window makeWindow(const QRect& rect, bool dock, bool map = true)
    {
        XSetWindowAttributes attributes{};
        // Docks are placed by their own program, not by a window manager.
        attributes.override_redirect = True;
        const Window w = XCreateWindow(display, DefaultRootWindow(display), rect.x(), rect.y(), unsigned(rect.width()),
                                       unsigned(rect.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attributes);
        if (dock) {
            const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
            const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
            XChangeProperty(display, w, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&dockType), 1);
        }
        if (map)
            XMapRaised(display, w);
        XSync(display, False);
        windows.push_back(w);
        return w;
    }

    std::optional<QRect> read() { return reader->readDockFrame({screenRect}); }

    Display* display = nullptr;
    QRect screenRect;
    std::vector<Window> windows;
    // Every read walks the whole tree.
    std::unique_ptr<DockFrameReader> reader = makeX11DockFrameReader(std::chrono::milliseconds(0));
};

TEST_F(X11DockFrameReaderTest, FindsABottomDock)
{
    const QRect bar(0, screenRect.height() - 48, screenRect.width(), 48);
    makeWindow(QRect(100, 100, 300, 200), false);
    makeWindow(bar, true);
    EXPECT_EQ(read(), bar);
}

TEST_F(X11DockFrameReaderTest, FindsSideDocksButNotATopPanel)
{
    makeWindow(QRect(0, 0, screenRect.width(), 30), true);
    EXPECT_EQ(read(), std::nullopt);
    const QRect right(screenRect.width() - 64, 100, 64, 400);
    makeWindow(right, true);
    EXPECT_EQ(read(), right);
}

TEST_F(X11DockFrameReaderTest, AnUnmappedDockOrAFloatingOneIsNoDock)
{
    makeWindow(QRect(0, screenRect.height() - 48, screenRect.width(), 48), true, false);
    makeWindow(QRect(200, 200, 300, 48), true);
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(X11DockFrameReaderTest, ADockThatGoesAwayIsNoLongerFound)
{
    const QRect left(0, 100, 56, 500);
    const Window w = makeWindow(left, true);
    EXPECT_EQ(read(), left);
    XDestroyWindow(display, w);
    XSync(display, False);
    windows.clear();
    EXPECT_EQ(read(), std::nullopt);
    // The connection still answers afterwards.
    makeWindow(left, true);
    EXPECT_EQ(read(), left);
}

TEST_F(X11DockFrameReaderTest, WindowsVanishingDuringAReadAreMissesNotACrash)
{
    const QRect bar(0, screenRect.height() - 40, screenRect.width(), 40);
    makeWindow(bar, true);
    std::atomic<bool> stop = false;
    // Another client creating and destroying windows while we walk the tree: some of the windows
    // we list are gone by the time we ask about them. It waits for the server after each step, so
    // it shares the server with the reader instead of burying it.
    std::thread churn([&stop] {
        Display* other = XOpenDisplay(nullptr);
        while (!stop) {
            std::vector<Window> batch;
            for (int i = 0; i < 40; ++i) {
                const Window parent = XCreateSimpleWindow(other, DefaultRootWindow(other), i, i, 20, 20, 0, 0, 0);
                XCreateSimpleWindow(other, parent, 0, 0, 5, 5, 0, 0, 0);
                XMapWindow(other, parent);
                batch.push_back(parent);
            }
            XSync(other, False);
            for (Window w : batch)
                XDestroyWindow(other, w);
            XSync(other, False);
        }
        XCloseDisplay(other);
    });
    // Each vanished window is a miss of its own: the dock below them is found on every read.
    constexpr int reads = 100;
    int found = 0;
    for (int i = 0; i < reads; ++i)
        found += read() == bar ? 1 : 0;
    stop = true;
    churn.join();
    EXPECT_EQ(found, reads);
    EXPECT_EQ(read(), bar);
}

TEST_F(X11DockFrameReaderTest, BetweenWalksOnlyTheDocksFoundAreLookedAt)
{
    std::chrono::steady_clock::time_point now{};
    reader = makeX11DockFrameReader(std::chrono::seconds(1), [&now] { return now; });
    const QRect bottom(0, screenRect.height() - 48, screenRect.width(), 48);
    const QRect right(screenRect.width() - 64, 100, 64, 400);
    const Window bottomDock = makeWindow(bottom, true);
    EXPECT_EQ(read(), bottom);

    // A dock that appears waits for the next walk; one that is known hides at once.
    const Window rightDock = makeWindow(right, true);
    EXPECT_EQ(read(), bottom);
    XUnmapWindow(display, bottomDock);
    XSync(display, False);
    EXPECT_EQ(read(), std::nullopt);
    now += std::chrono::seconds(1);
    EXPECT_EQ(read(), right);

    // A known dock that went away brings the walk forward.
    XMapRaised(display, bottomDock);
    XDestroyWindow(display, rightDock);
    XSync(display, False);
    windows.erase(std::find(windows.begin(), windows.end(), rightDock));
    EXPECT_EQ(read(), bottom);
}

} // namespace
} // namespace Platform
