// The system wiring alone, so that tests linking the resolver need none of it.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Dictation/Insertion/running_app_resolver.h"

namespace vorela {

std::shared_ptr<RunningAppResolver> makeSystemRunningAppResolver()
{
    return std::make_shared<RunningAppResolver>(
        Platform::systemRunningApplicationsReader(),
        RunningAppResolver::accessibilityNameThrough(AccessibilityKit::AccessibilityKitComposition::immediateAccess()));
}

} // namespace vorela
