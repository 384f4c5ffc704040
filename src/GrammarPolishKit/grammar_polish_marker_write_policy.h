#pragma once
// How a write through text markers may behave in each application family, and the content
// probe's answer that the cross-leaf rule reads. Constant rules; any thread.

#include "AccessibilityKit/ax_app_family.h"

namespace GrammarPolishKit {

// What the target resolution's look for content that blocks a marker write found.
struct GrammarPolishAmbientContentProbeResult
{
    enum class Kind { unavailable, notRequired, clear, blockingContent };
    Kind kind = Kind::notRequired;
    // Meaningful for `unavailable` only.
    bool unavailableFlag = false;

    static GrammarPolishAmbientContentProbeResult unavailable(bool flag) { return {Kind::unavailable, flag}; }
    static GrammarPolishAmbientContentProbeResult notRequired() { return {Kind::notRequired, false}; }
    static GrammarPolishAmbientContentProbeResult clear() { return {Kind::clear, false}; }
    static GrammarPolishAmbientContentProbeResult blockingContent() { return {Kind::blockingContent, false}; }

    // The probe gave a definite answer (content clear or blocking).
    bool isDefinite() const { return kind == Kind::clear || kind == Kind::blockingContent; }

    bool operator==(const GrammarPolishAmbientContentProbeResult&) const = default;
};

namespace GrammarPolishMarkerWritePolicy {

bool isMarkerBackedWrite(bool usedStructuralLeafMapping, bool hasMarkerRange);
bool allowsCrossLeafMarkerWrite(AccessibilityKit::AXAppFamily family, bool usedStructuralLeafMapping,
                                bool contentProbeDefinite);
// Editors that drop an insertion over an empty marker range need a neighbouring character
// replaced with it.
bool requiresNonEmptySelectionForInsertion(AccessibilityKit::AXAppFamily family, bool markerBacked);

} // namespace GrammarPolishMarkerWritePolicy

} // namespace GrammarPolishKit
