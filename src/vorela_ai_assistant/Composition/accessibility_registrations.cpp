#include "Composition/accessibility_registrations.h"

#include "AccessibilityKit/accessibility_kit_composition.h"

namespace vorela {

std::shared_ptr<AccessibilityKit::AccessibilityTrust> makeAccessibilityMonitor(fdn::ServiceContainer&)
{
    return AccessibilityKit::AccessibilityKitComposition::shared().trust();
}

void registerAccessibilityServices(fdn::ServiceContainer& container)
{
    container.resolve(accessibilityMonitorKey);
}

} // namespace vorela
