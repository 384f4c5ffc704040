// The X11 pointer monitor against a real server: another client moves, presses and releases the
// pointer (XTest, as a user would), and the monitor sees it without grabbing anything.

#include "Platform/Pointer/x11_pointer_monitor.h"

#include "Foundation/testing/desktop.h"
#include "Platform/Pointer/testing/pointer_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

namespace Platform::Pointer {
namespace {

using fdn::testing::eventually;

struct Driver
{
    Display* display = XOpenDisplay(nullptr);
    ~Driver()
    {
        if (display)
            XCloseDisplay(display);
    }
    void button(int number, bool down)
    {
        XTestFakeButtonEvent(display, number, down, 0);
        XFlush(display);
    }
    // Whether another client could grab the pointer now, i.e. nobody holds it.
    bool pointerGrabbable()
    {
        const int result = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == GrabSuccess;
    }
};

// A monitor open on the display, and another client that drives the pointer.
class X11PointerMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fdn::testing::hasXDisplay()) << "no X display: run under scripts/headless-desktop";
        monitor = Platform::Pointer::X11PointerMonitor::open();
        ASSERT_NE(monitor, nullptr);
        ASSERT_NE(driver.display, nullptr);
    }

    std::unique_ptr<Platform::Pointer::X11PointerMonitor> monitor;
    Driver driver;
};

TEST_F(X11PointerMonitor, seesMovesAndButtonsOfOtherClientsWithoutGrabbing)
{

    std::vector<QPoint> moves;
    std::vector<std::pair<PointerButton, bool>> buttons;
    QObject::connect(monitor.get(), &PointerMonitor::moved, [&](QPoint p) { moves.push_back(p); });
    QObject::connect(monitor.get(), &PointerMonitor::buttonPressed,
                     [&](PointerButton b, QPoint) { buttons.emplace_back(b, true); });
    QObject::connect(monitor.get(), &PointerMonitor::buttonReleased,
                     [&](PointerButton b, QPoint) { buttons.emplace_back(b, false); });

    for (int step = 0; step <= 20; ++step)
        testing::moveDevicePointer({100 + step * 10, 300});
    EXPECT_TRUE(eventually([&] { return !moves.empty() && moves.back() == QPoint(300, 300); }));
    EXPECT_EQ(monitor->position(), QPoint(300, 300));
    // A burst arrives coalesced, never more often than it was moved.
    EXPECT_LE(moves.size(), 21u);

    EXPECT_TRUE(driver.pointerGrabbable());
    driver.button(3, true);
    EXPECT_TRUE(eventually([&] { return monitor->pressedButtonsMask() == 4u; }));
    driver.button(3, false);
    driver.button(1, true);
    EXPECT_TRUE(eventually([&] { return monitor->isPrimaryPressed(); }));
    driver.button(1, false);
    // A wheel step down.
    driver.button(5, true);
    driver.button(5, false);
    EXPECT_TRUE(eventually([&] { return buttons.size() >= 6; }));
    const std::vector<std::pair<PointerButton, bool>> expected{
        {PointerButton::secondary, true}, {PointerButton::secondary, false}, {PointerButton::primary, true},
        {PointerButton::primary, false},  {PointerButton::wheel, true},      {PointerButton::wheel, false}};
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(monitor->pressedButtonsMask(), 0u);
    EXPECT_EQ(monitor->protocolErrors(), 0);
}

// A 1,000 Hz device: the stream reaches the main thread spaced out, ending on its last position,
// and a button pressed within it arrives in order, where the pointer was then.
TEST_F(X11PointerMonitor, spacesAStreamOfMovesAndKeepsItsButtonsInOrder)
{
    ASSERT_TRUE(testing::moveDevicePointer({50, 50}));
    ASSERT_TRUE(eventually([&] { return monitor->position() == QPoint(50, 50); }));
    fdn::testing::runUntilIdle();

    struct Seen
    {
        char kind;
        QPoint at;
    };
    std::vector<Seen> seen;
    QObject::connect(monitor.get(), &PointerMonitor::moved, [&](QPoint p) { seen.push_back({'m', p}); });
    QObject::connect(monitor.get(), &PointerMonitor::buttonPressed, [&](PointerButton, QPoint p) {
        seen.push_back({'p', p});
    });
    QObject::connect(monitor.get(), &PointerMonitor::buttonReleased, [&](PointerButton, QPoint p) {
        seen.push_back({'r', p});
    });

    constexpr int steps = 300;
    const auto began = std::chrono::steady_clock::now();
    auto next = began;
    for (int step = 1; step <= steps; ++step) {
        testing::moveDevicePointer({100 + step, 200});
        if (step == 150)
            driver.button(3, true);
        if (step == 151)
            driver.button(3, false);
        // A main thread free between moves, as the desktop's is.
        next += std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    const QPoint last(100 + steps, 200);
    ASSERT_TRUE(eventually([&] { return !seen.empty() && seen.back().kind == 'm' && seen.back().at == last; }));

    std::vector<QPoint> moves;
    std::vector<std::pair<char, QPoint>> buttons;
    size_t movesBeforePress = 0;
    for (const Seen& s : seen) {
        if (s.kind == 'm')
            moves.push_back(s.at);
        else
            buttons.emplace_back(s.kind, s.at);
        if (s.kind == 'p')
            movesBeforePress = moves.size();
    }
    // One a spacing at most, the first and the last of the stream on top.
    EXPECT_LE(double(moves.size()), elapsedMs / 8 + 3) << elapsedMs << " ms";
    EXPECT_GE(moves.size(), 2u);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].first, 'p');
    EXPECT_EQ(buttons[1].first, 'r');
    // Pressed at the 150th move or a little after it, never before.
    EXPECT_GE(buttons[0].second.x(), 250);
    EXPECT_LE(buttons[0].second.x(), buttons[1].second.x());
    EXPECT_GE(movesBeforePress, 1u);
    for (size_t i = 1; i < moves.size(); ++i)
        EXPECT_LE(moves[i - 1].x(), moves[i].x()) << i;
    EXPECT_EQ(monitor->protocolErrors(), 0);
}

TEST(PointerButtonFromX, namesTheButtonsAndTheWheel)
{
    const std::vector<std::pair<int, PointerButton>> cases{
        {1, PointerButton::primary}, {2, PointerButton::middle}, {3, PointerButton::secondary},
        {4, PointerButton::wheel},   {5, PointerButton::wheel},  {6, PointerButton::wheel},
        {7, PointerButton::wheel},   {8, PointerButton::other},  {0, PointerButton::other}};
    for (const auto& [detail, button] : cases)
        EXPECT_EQ(pointerButtonFromX(detail), button) << detail;
}

} // namespace
} // namespace Platform::Pointer
