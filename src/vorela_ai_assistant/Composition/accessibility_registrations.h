#pragma once

// Accessibility in the service container: the process's access to the accessibility bus, the
// accessibility module's composition over it and the composition's trust monitor.

#include "Foundation/container.h"

#include <memory>

namespace AccessibilityKit {
class AccessibilityKitComposition;
class AccessibilityTrust;
class AXProcessAccess;
} // namespace AccessibilityKit

namespace vorela {

// The process's own, made on first use and never destroyed: callers may hold their parts until
// the process ends. The access is made from any thread, the composition on the main thread.
AccessibilityKit::AXProcessAccess& processAccessibilityAccess();
AccessibilityKit::AccessibilityKitComposition& processAccessibilityComposition();
bool isProcessAccessibilityCompositionMade();

std::shared_ptr<AccessibilityKit::AccessibilityTrust> makeAccessibilityMonitor(fdn::ServiceContainer& container);

inline const fdn::Key<AccessibilityKit::AccessibilityTrust> accessibilityMonitorKey{
    QStringLiteral("accessibilityMonitor"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAccessibilityMonitor};

// Makes the composition now, so that trust is followed from launch; its connections are made
// on threads of their own. The observation center is not started here: the signed-in main
// window starts it.
void registerAccessibilityServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-in of accessibility trust.
std::shared_ptr<AppIntegration> makeAccessibilityIntegration(fdn::ServiceContainer& services);

// The accessibility capability in launch order: the trust monitor, then the permission gate it
// feeds, both made now.
void registerAccessibility(fdn::ServiceContainer& container);

} // namespace vorela
