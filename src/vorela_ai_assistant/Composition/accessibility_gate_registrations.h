#pragma once

// The accessibility request gate in the service container, kept in step with the accessibility
// permission for the whole process by one main-thread task over the monitor's updates.

#include "Foundation/container.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

class AccessibilityPermissionGate;

inline const QString permissionModalSource = QStringLiteral("home_modal");

std::shared_ptr<AccessibilityPermissionGate> makeAccessibilityPermissionGate(fdn::ServiceContainer& container);

inline const fdn::Key<AccessibilityPermissionGate> accessibilityPermissionGateKey{
    QStringLiteral("accessibilityPermissionGate"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAccessibilityPermissionGate};

// Hands each update to the gate; on a loss, re-evaluates when `mainWindowShown` says the active
// application shows its main window. Ends with the stream.
fdn::TaskHandle<void> followAccessUpdates(std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor,
                                          std::shared_ptr<AccessibilityPermissionGate> gate,
                                          std::function<bool()> mainWindowShown);

void registerAccessibilityGateServices(fdn::ServiceContainer& container);

} // namespace vorela
