// The session's keyboard on Wayland, as far as the desktop portal's GlobalShortcuts sessions give
// it: a tap registers its consumed and hot-key combinations as the session's shortcuts and turns
// each shortcut's activation and deactivation into the key events of its combination (modifiers
// then the key; the key then the modifiers), so that the shortcut code sees a press and a release
// as on X11. Only those combinations are seen, always swallowed by the desktop; Left and Right
// are not told apart (the left keys are reported), and there are no foreign grabs. The recorder's
// keyboard grab opens the desktop's own shortcut settings and records the trigger chosen there.
#pragma once

#include "Platform/Keyboard/keyboard_layer.h"

#include <QDBusConnection>

#include <memory>

namespace Platform::Keyboard {

std::unique_ptr<KeyboardLayer> createPortalKeyboardLayer(QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace Platform::Keyboard
