#pragma once
// The key combinations the system keeps for itself: never saved as, nor swallowed for, a global
// shortcut.

#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/log.h"

#include <QtGlobal>

#include <vector>

namespace vorela {

// 48 tap settings in a fixed order, built once on first use.
const std::vector<ShortcutsKit::ShortcutSetting>& forbiddenShortcuts();

// Whether a combination with this key code and exactly this modifier mask is on the list.
// Sides play no part; an extra modifier bit (fn included) makes a combination allowed.
bool isForbiddenShortcut(qint64 keyCode, qint64 modifiers);

// Whether `combo` may be swallowed system-wide: never an unset, modifier-only, doubled or
// system-reserved combination (the last logged at warning to `logger`).
bool shouldRegisterAsConsumed(const ShortcutsKit::KeyCombo& combo, const fdn::Logger& logger);

} // namespace vorela
