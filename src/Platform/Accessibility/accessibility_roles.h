#pragma once
// Roles the accessibility module names of its own, beyond the host's: any thread.

#include <QLatin1String>

namespace Platform::Accessibility {

// A list item's marker ("• ", "1. "): shown before the item's words, none of the editable text.
inline constexpr QLatin1String listMarkerRole("AXListMarker");

} // namespace Platform::Accessibility
