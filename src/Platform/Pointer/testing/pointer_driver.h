#pragma once
// Desktop tests move the pointing device as a user would. A warp (xdotool's mousemove) makes no
// raw motion, so a desktop pointer monitor never hears of it; a device move does.

#include <QPoint>

namespace Platform::Pointer::testing {

// On $DISPLAY; false when it cannot be opened.
bool moveDevicePointer(QPoint global);
// Presses or releases the primary button where the pointer is.
bool pressDevicePrimaryButton(bool down);

} // namespace Platform::Pointer::testing
