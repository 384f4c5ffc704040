#pragma once

// The callback of the main (device-level) tap: decides whether each key event passes or is
// swallowed and reports key activity through the closures of its context. It runs on the main
// tap's thread and never waits, logs or holds a lock while calling out.

#include "ShortcutsKit/consumed_combos.h"
#include "ShortcutsKit/event_tap_context.h"
#include "ShortcutsKit/tap_event.h"

#include <cstdint>

namespace ShortcutsKit {

// Key code of the fn/Globe key's own keyboard event, swallowed while fn is consumed.
inline constexpr int globeKeyCode = 179;
// Key code under which fn presses are reported.
inline constexpr int fnKeyCode = 63;

// The key code and Carbon modifiers the main tap reports for a key event: a key of the fn layer
// becomes its F-key when the flags carry fn, and on arrows and F-keys fn counts exactly when
// `fnHeld` says so.
ConsumedCombo reportedCombination(const TapEvent& event, bool fnHeld);

// `context` is the tap's refcon; without one every event passes.
TapVerdict mainTapCallback(EventTapContext* context, const TapEvent& event);

// This process's id, read once. Events this process posted are never examined.
std::int64_t ownProcessId();

} // namespace ShortcutsKit
