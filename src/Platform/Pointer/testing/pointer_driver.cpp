#include "Platform/Pointer/testing/pointer_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Platform::Pointer::testing {

namespace {

// One connection for the test program's life: the server orders one client's requests.
Display* connection()
{
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

bool moveDevicePointer(QPoint global)
{
    Display* const display = connection();
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XSync(display, False);
    return true;
}

bool pressDevicePrimaryButton(bool down)
{
    Display* const display = connection();
    if (!display)
        return false;
    XTestFakeButtonEvent(display, 1, down ? True : False, 0);
    XSync(display, False);
    return true;
}

} // namespace Platform::Pointer::testing
