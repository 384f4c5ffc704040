#include "Composition/accessibility_gate_registrations.h"

#include "Composition/accessibility_registrations.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Analytics/analytics_service.h"
#include "PermissionAssistant/permission_assistant.h"

#include "Foundation/executor.h"

namespace vorela {

namespace {

QString analyticsEventName(AccessibilityPermissionEvent event)
{
    switch (event) {
    case AccessibilityPermissionEvent::shown:
        return QStringLiteral("Permission Modal Shown");
    case AccessibilityPermissionEvent::grantClicked:
        return QStringLiteral("Permission Modal Grant Clicked");
    case AccessibilityPermissionEvent::granted:
        return QStringLiteral("Permission Modal Granted");
    }
    return {};
}

// The application coordinator and its main window controller are not in the application
// container yet, so no main window is ever found on screen.
bool activeApplicationShowsMainWindow()
{
    return false;
}

} // namespace

fdn::TaskHandle<void> followAccessUpdates(std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor,
                                          std::shared_ptr<AccessibilityPermissionGate> gate,
                                          std::function<bool()> mainWindowShown)
{
    auto body = [monitor, gate, mainWindowShown = std::move(mainWindowShown),
                 updates = monitor->trustUpdates()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto granted = co_await updates.next(token)) {
            gate->handleEvent(*granted);
            if (!*granted && mainWindowShown())
                gate->reevaluate();
        }
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

std::shared_ptr<AccessibilityPermissionGate> makeAccessibilityPermissionGate(fdn::ServiceContainer& container)
{
    auto analytics = container.resolve(analyticsServiceKey);
    auto monitor = container.resolve(accessibilityMonitorKey);
    auto presenter = container.resolve(permissionPresenterKey);
    auto gate = std::make_shared<AccessibilityPermissionGate>(
        [monitor] { return monitor->accessGranted(); }, [monitor] { monitor->recheck(); },
        [presenter] { presenter->present(PermissionType::accessibility, permissionModalSource); },
        [analytics](AccessibilityPermissionEvent event) {
        analytics->logRawEvent(analyticsEventName(event),
                               {{QStringLiteral("permission"), QStringLiteral("accessibility")}});
        });
    // Never cancelled: it lives as long as the monitor's stream.
    followAccessUpdates(std::move(monitor), gate, activeApplicationShowsMainWindow);
    return gate;
}

void registerAccessibilityGateServices(fdn::ServiceContainer& container)
{
    container.resolve(accessibilityPermissionGateKey);
}

} // namespace vorela
