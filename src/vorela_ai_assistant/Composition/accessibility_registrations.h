#pragma once

// Accessibility in the service container: the trust monitor of the accessibility module's
// composition, which the composition makes once for the process.

#include "Foundation/container.h"

#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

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
