// A combination in the desktop portal's shortcut terms: the preferred trigger it is registered
// with ("CTRL+ALT+J": upper-case modifiers, then the key's keysym name) and back from the trigger
// description the desktop shows ("Ctrl+Alt+J"). The portal's triggers have no Left or Right side,
// no fn and no modifier-only or doubled form: such combinations have no trigger.
#pragma once

#include "Platform/Keyboard/keyboard_event.h"

#include <optional>
#include <string>

namespace Platform::Keyboard {

// Modifiers in a fixed order (so one combination has one trigger), the key last.
std::optional<std::string> portalTriggerOf(const Combination& combination);
// Reads the desktop's text of a trigger ("Meta+Shift+A", "Ctrl+Alt+PgUp"); nothing for a text
// naming a key or modifier we have no combination for.
std::optional<Combination> combinationOfTriggerDescription(const std::string& description);

} // namespace Platform::Keyboard
