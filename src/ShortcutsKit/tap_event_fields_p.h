#pragma once

// Readings of a tap event shared by the main tap and the flags-changed tap.

#include "ShortcutsKit/tap_event.h"

#include <cstdint>
#include <optional>

namespace ShortcutsKit::TapEventFields {

// Shift, control, option, command and fn.
inline constexpr std::uint64_t modifierFlagsMask = 0x9E0000;

// A zero timestamp means the event carried none.
inline std::optional<std::uint64_t> timestampOf(const TapEvent& event)
{
    if (event.timestampNs == 0)
        return std::nullopt;
    return event.timestampNs;
}

} // namespace ShortcutsKit::TapEventFields
