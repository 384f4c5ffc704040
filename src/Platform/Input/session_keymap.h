// The key map typing on Wayland goes by: the compositor's own, as any client's keyboard
// receives it, or the layout the environment names when it sends none.
#pragma once

#include "Platform/Input/keyboard_device.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::Input {

// Two symbols a key code (plain, shifted) of the first layout of an XKB key map in text form;
// key codes above 255 are left out.
std::optional<KeyboardMapping> mappingFromKeymapText(const QByteArray& keymap);

// The map of an XKB layout and variant (the environment's defaults when empty).
std::optional<KeyboardMapping> mappingForLayout(const QString& layout, const QString& variant = {});

// An XKB key map in text form with exactly these symbols (plain, shifted), the modifier keys
// among them bound to their modifiers; nothing when XKB cannot compile it. What a keyboard of our
// own hands the compositor.
std::optional<QByteArray> keymapTextOf(const KeyboardMapping& mapping);

// The key map the Wayland compositor gives its clients' keyboards; nothing when no seat has a
// keyboard or the compositor cannot be reached.
std::optional<KeyboardMapping> compositorMapping();

} // namespace Platform::Input
