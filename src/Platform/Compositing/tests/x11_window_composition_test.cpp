// On the test desktop's X server: the watch follows xcompmgr coming and going as events, and the
// shaper's form is the window's bounding shape.
#include "Platform/Compositing/window_composition.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/wait_until.h"
#include "Foundation/testing/window_manager.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::waitUntil;

class X11WindowCompositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            << "needs xcompmgr (scripts/bootstrap installs it)";
    }
    void TearDown() override { fdn::testing::stopProcess(compositor); }

    QProcess compositor;
};

TEST_F(X11WindowCompositionTest, TheWatchFollowsACompositingManagerComingAndGoing)
{
    const std::unique_ptr<CompositorWatch> watch = makeX11CompositorWatch();
    ASSERT_FALSE(watch->isCompositing()) << "the test desktop starts without a compositing manager";
    std::vector<bool> told;
    const fdn::Subscription subscription = watch->observeChanges(
        [&](bool compositing) { told.push_back(compositing); });

    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return watch->isCompositing(); }, 10s));
    fdn::testing::stopProcess(compositor);
    EXPECT_TRUE(waitUntil([&] { return !watch->isCompositing(); }, 10s));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // A watch made while one runs starts from its presence.
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return watch->isCompositing(); }, 10s));
    EXPECT_TRUE(makeX11CompositorWatch()->isCompositing());
}

// The window's bounding rectangles as the server holds them, on a connection of the test's own.
std::vector<QRect> boundingShape(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, static_cast<Window>(window), ShapeBounding, &count,
                                                 &ordering);
    std::vector<QRect> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    XFree(rectangles);
    XCloseDisplay(display);
    return result;
}

TEST_F(X11WindowCompositionTest, TheFormIsTheWindowsBoundingShapeUntilCleared)
{
    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(200, 60);
    const std::unique_ptr<WindowShaper> shaper = makeX11WindowShaper();
    // Before the window is shown: the shaper creates it.
    const QRegion form = QRegion(10, 0, 180, 60) + QRegion(0, 10, 200, 40);
    shaper->setForm(window, form);
    window.show();
    const std::vector<QRect> shaped = boundingShape(window.winId());
    QRegion held;
    for (const QRect& rect : shaped)
        held += rect;
    EXPECT_EQ(held, form);

    shaper->clearForm(window);
    const std::vector<QRect> cleared = boundingShape(window.winId());
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared.front(), QRect(0, 0, 200, 60)) << "the whole window again";
}

QRegion boundingRegion(WId window)
{
    QRegion held;
    for (const QRect& rect : boundingShape(window))
        held += rect;
    return held;
}

int xlibErrors = 0;

int countXlibError(Display*, XErrorEvent*)
{
    ++xlibErrors;
    return 0;
}

TEST_F(X11WindowCompositionTest, AFormForAWindowGoneBeforeTheServerReadsItEndsNothing)
{
    // Whatever reaches Xlib's handler could end the process: its default one does.
    const XErrorHandler earlier = XSetErrorHandler(countXlibError);
    const std::unique_ptr<WindowShaper> shaper = makeX11WindowShaper();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWindow gone;
    gone.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    gone.resize(100, 40);
    gone.create();
    // Destroyed behind Qt's back, as a panel closed before its form reached the server.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XDestroyWindow(other, static_cast<Window>(gone.winId()));
    XSync(other, False);
    XCloseDisplay(other);
    shaper->setForm(gone, QRegion(0, 0, 50, 40));
    shaper->clearForm(gone);
    // A round trip on each side of Qt's connection brings back any error of those requests.
    XSync(x11->display(), False);
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
    EXPECT_EQ(xlibErrors, 0);

    // The next live window still takes its form.
    QWindow live;
    live.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    live.resize(120, 50);
    const QRegion form = QRegion(0, 0, 80, 50) + QRegion(80, 10, 40, 30);
    shaper->setForm(live, form);
    live.show();
    EXPECT_EQ(boundingRegion(live.winId()), form);
    XSetErrorHandler(earlier);
}

} // namespace
} // namespace Platform

// A GUI application on the X display when there is one (test discovery runs without).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
