// The X11 pointer monitor against a real server: another client moves, presses and releases the
// pointer (XTest, as a user would), and the monitor sees it without grabbing anything.

#include "Platform/Pointer/x11_pointer_monitor.h"

#include "Foundation/testing/desktop.h"
#include "Platform/Pointer/testing/pointer_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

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

TEST(X11PointerMonitor, seesMovesAndButtonsOfOtherClientsWithoutGrabbing)
{
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "no X display: run under scripts/headless-desktop";
    auto monitor = X11PointerMonitor::open();
    ASSERT_NE(monitor, nullptr);
    Driver driver;
    ASSERT_NE(driver.display, nullptr);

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
