#pragma once

// Whether a combination can stand in as a global hot key while secure input blocks the event
// taps: one key plus the four classic modifiers, never one that would swallow plain typing.

#include "ShortcutsKit/key_combo.h"

#include <QString>

#include <array>
#include <optional>

namespace ShortcutsKit::CarbonHotKeyEligibility {

enum class Rejection {
    modifierOnly,
    doubledModifier,
    keyCodeOutOfRange,
    noModifiers,
    unsupportedModifier,
    textProducingModifiersOnly,
    notConsumed,
};

QString rawValue(Rejection rejection);
std::optional<Rejection> rejectionFromRawValue(const QString& raw);
const std::array<Rejection, 7>& allRejections();

// None when eligible. Reads only immutable fields: any thread.
std::optional<Rejection> rejection(const KeyCombo& combo, bool isConsumed);

} // namespace ShortcutsKit::CarbonHotKeyEligibility
