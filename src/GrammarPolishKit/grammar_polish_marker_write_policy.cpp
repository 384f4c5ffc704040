#include "GrammarPolishKit/grammar_polish_marker_write_policy.h"

namespace GrammarPolishKit::GrammarPolishMarkerWritePolicy {

using AccessibilityKit::AXAppFamily;

bool isMarkerBackedWrite(bool usedStructuralLeafMapping, bool hasMarkerRange)
{
    return usedStructuralLeafMapping || hasMarkerRange;
}

bool allowsCrossLeafMarkerWrite(AXAppFamily family, bool usedStructuralLeafMapping, bool contentProbeDefinite)
{
    switch (family) {
    case AXAppFamily::electron:
        return usedStructuralLeafMapping && contentProbeDefinite;
    case AXAppFamily::chromiumBrowser:
        return !usedStructuralLeafMapping || contentProbeDefinite;
    case AXAppFamily::nativeAppKit:
    case AXAppFamily::safariWebKit:
    case AXAppFamily::firefox:
    case AXAppFamily::office:
    case AXAppFamily::terminal:
    case AXAppFamily::unknown:
        return false;
    }
    return false;
}

bool requiresNonEmptySelectionForInsertion(AXAppFamily family, bool markerBacked)
{
    return family == AXAppFamily::electron && markerBacked;
}

} // namespace GrammarPolishKit::GrammarPolishMarkerWritePolicy
