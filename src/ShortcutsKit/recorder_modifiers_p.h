#pragma once

// Modifier bookkeeping shared by the recorder and its tap.

#include "ShortcutsKit/keys.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace ShortcutsKit::RecorderModifiers {

// Shift, control, option and command.
inline constexpr EventModifierFlags tracked = 0x1E0000;

// The order in which modifiers are added from one flag word.
inline constexpr std::array<std::pair<EventModifierFlags, Modifier>, 4> fixedOrder{{
    {EventModifierFlag::control, Modifier::control},
    {EventModifierFlag::option, Modifier::option},
    {EventModifierFlag::shift, Modifier::shift},
    {EventModifierFlag::command, Modifier::command},
}};

inline KeySide sideFromDeviceBits(Modifier modifier, EventModifierFlags flags)
{
    return NXDeviceModifierMask::side(modifier, flags).value_or(KeySide::either);
}

inline bool hasSpecOf(const std::vector<ModifierSpec>& specs, Modifier modifier)
{
    return std::any_of(specs.begin(), specs.end(), [&](const ModifierSpec& s) { return s.modifier() == modifier; });
}

inline void removeSpecsOf(std::vector<ModifierSpec>& specs, Modifier modifier)
{
    std::erase_if(specs, [&](const ModifierSpec& s) { return s.modifier() == modifier; });
}

inline bool contains(const std::vector<EventModifierFlags>& flags, EventModifierFlags flag)
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

inline bool hasSidedSpec(const std::vector<ModifierSpec>& specs)
{
    return std::any_of(specs.begin(), specs.end(), [](const ModifierSpec& s) { return s.side() != KeySide::either; });
}

} // namespace ShortcutsKit::RecorderModifiers
