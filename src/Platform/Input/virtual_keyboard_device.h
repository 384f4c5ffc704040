// The keyboard device of a wlroots compositor: a virtual keyboard of the seat, whose key map is
// ours to give.
#pragma once

#include "Platform/Input/keyboard_device.h"

#include <memory>

namespace Platform::Input {

// A virtual keyboard on a Wayland connection of its own, its first (lost) key already sent;
// nothing when the compositor offers no virtual keyboards or no key map can be made.
std::unique_ptr<KeyboardDevice> makeVirtualKeyboardDevice();

} // namespace Platform::Input
