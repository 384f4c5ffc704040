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
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <chrono>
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
