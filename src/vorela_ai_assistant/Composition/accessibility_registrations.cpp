#include "Composition/accessibility_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/content_registrations.h"

#include "Startup/accessibility_integration.h"

#include "AccessibilityKit/accessibility_kit_composition.h"

#include "Foundation/actor.h"

#include <atomic>

namespace vorela {
namespace {

std::atomic<bool> compositionMade = false;

} // namespace

AccessibilityKit::AXProcessAccess& processAccessibilityAccess()
{
    static AccessibilityKit::AXProcessAccess* const access = AccessibilityKit::AXProcessAccess::makeSystem().release();
    return *access;
}

AccessibilityKit::AccessibilityKitComposition& processAccessibilityComposition()
{
    fdn::MainActor::assertIsolated();
    static AccessibilityKit::AccessibilityKitComposition* const composition = [] {
        auto* made = AccessibilityKit::AccessibilityKitComposition::makeSystem(processAccessibilityAccess(),
                                                                               processSessionClipboard())
                         .release();
        compositionMade = true;
        return made;
    }();
    return *composition;
}

bool isProcessAccessibilityCompositionMade()
{
    return compositionMade;
}

std::shared_ptr<AccessibilityKit::AccessibilityTrust> makeAccessibilityMonitor(fdn::ServiceContainer&)
{
    return processAccessibilityComposition().trust();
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
