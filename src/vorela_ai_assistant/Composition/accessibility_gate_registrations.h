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
class PermissionAssistant;
class PermissionPresenting;

inline const QString permissionModalSource = QStringLiteral("home_modal");
inline const QString shortcutSource = QStringLiteral("shortcut");

// The shared permission guide.
std::shared_ptr<PermissionAssistant> makePermissionAssistant(fdn::ServiceContainer& container);

inline const fdn::Key<PermissionAssistant> permissionAssistantKey{
    QStringLiteral("permissionAssistant"), fdn::Lifetime::shared, fdn::ThreadRule::main, makePermissionAssistant};

// The shared permission guide over the accessibility monitor: its grant is the monitor's
// rechecked answer, its "Turn On" the monitor's request, and while it presents the monitor
// watches closely for the grant.
std::shared_ptr<PermissionPresenting> makePermissionPresenter(fdn::ServiceContainer& container);

inline const fdn::Key<PermissionPresenting> permissionPresenterKey{
    QStringLiteral("permissionPresenter"), fdn::Lifetime::shared, fdn::ThreadRule::main, makePermissionPresenter};

// Whether the active application shows its main window: this application is the active one and
// its main window is visible.
bool activeApplicationShowsMainWindow();

std::shared_ptr<AccessibilityPermissionGate> makeAccessibilityPermissionGate(fdn::ServiceContainer& container);

inline const fdn::Key<AccessibilityPermissionGate> accessibilityPermissionGateKey{
    QStringLiteral("accessibilityPermissionGate"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAccessibilityPermissionGate};

// Hands each update to the gate; on a loss, re-evaluates when `mainWindowShown` says the active
// application shows its main window. Ends with the stream.
fdn::TaskHandle<void> followAccessUpdates(std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor,
                                          std::shared_ptr<AccessibilityPermissionGate> gate,
                                          std::function<bool()> mainWindowShown);

// Re-evaluates the gate whenever the application becomes active, or the main window takes the
// focus, while the main window shows; counts a background cycle whenever it resigns active.
void followMainWindowActivation(const std::shared_ptr<AccessibilityPermissionGate>& gate,
                                std::function<bool()> mainWindowShown);

void registerAccessibilityGateServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-in that asks for the user's attention while accessibility is still off:
// over the trust monitor, "currentUserObserver", the authentication module's current user, the
// Qt application's state, the shared permission guide (showing while it presents) and the
// standard user defaults.
std::shared_ptr<AppIntegration> makeAccessibilityAttentionIntegration(fdn::ServiceContainer& services);

} // namespace vorela
