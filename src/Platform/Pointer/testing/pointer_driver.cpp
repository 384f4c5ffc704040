#include "Platform/Pointer/testing/pointer_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Platform::Pointer::testing {

bool moveDevicePointer(QPoint global)
{
    // One connection for the test program's life: the server orders one client's requests.
    static Display* const display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XSync(display, False);
    return true;
}

} // namespace Platform::Pointer::testing
