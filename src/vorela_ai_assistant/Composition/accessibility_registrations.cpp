#include "Composition/accessibility_registrations.h"

#include "Composition/accessibility_gate_registrations.h"

#include "Startup/accessibility_integration.h"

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

std::shared_ptr<AppIntegration> makeAccessibilityIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<AccessibilityIntegration>(services.resolve(accessibilityMonitorKey));
}

void registerAccessibility(fdn::ServiceContainer& container)
{
    registerAccessibilityServices(container);
    registerAccessibilityGateServices(container);
}

} // namespace vorela
