#include "Composition/accessibility_gate_registrations.h"

#include "Startup/accessibility_attention_integration.h"

#include "Settings/current_user_observing_service.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/authentication_module_entry.h"
#include "Platform/Workspace/workspace_notifications.h"

#include "Foundation/user_defaults.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/app_ui_bootstrap.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Analytics/analytics_service.h"
#include "PermissionAssistant/permission_assistant.h"
#include "VRLDesignKit/appearance.h"

#include "Foundation/executor.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/log.h"
#include "Foundation/user_defaults_key.h"

#include <QGuiApplication>
#include <QWindow>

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

} // namespace

bool activeApplicationShowsMainWindow()
{
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == u"mainWindow" && window->isVisible())
            return true;
    }
    return false;
}

std::shared_ptr<PermissionAssistant> makePermissionAssistant(fdn::ServiceContainer& container)
{
    return PermissionAssistant::makeSystem(*container.resolve(fdn::notificationCenterKey),
                                           container.resolve(VRLDesignKit::appearanceKey),
                                           processPanelForms(container));
}

std::shared_ptr<PermissionPresenting> makePermissionPresenter(fdn::ServiceContainer& container)
{
    struct Held
    {
        std::shared_ptr<PermissionAssistant> assistant;
        fdn::NotificationToken closeWatch;
    };
    auto held = std::make_shared<Held>();
    held->assistant = container.resolve(permissionAssistantKey);
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor = container.resolve(accessibilityMonitorKey);
    held->assistant->grantedProvider = [monitor](PermissionType) { return monitor->recheckedAccessGranted(); };
    // Only the user's click on the card reaches this.
    held->assistant->grantRequester = [monitor](PermissionType) { monitor->requestTrust(); };
    const std::weak_ptr<PermissionAssistant> weak = held->assistant;
    held->closeWatch = container.resolve(fdn::notificationCenterKey)
                           ->addObserver(QString::fromLatin1(PermissionAssistant::stateDidChangeNotification), nullptr,
                                         [weak, monitor](const fdn::Notification&) {
        if (const auto assistant = weak.lock())
            monitor->setExpeditedRegrantWatch(assistant->isPresenting());
                           });
    // The watch lives as long as the entry.
    return std::shared_ptr<PermissionPresenting>(held, held->assistant.get());
}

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

void followMainWindowActivation(const std::shared_ptr<AccessibilityPermissionGate>& gate,
                                std::function<bool()> mainWindowShown)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    const std::weak_ptr<AccessibilityPermissionGate> weak = gate;
    const auto reevaluateIfShown = [weak, mainWindowShown] {
        const auto alive = weak.lock();
        if (alive && mainWindowShown())
            alive->reevaluate();
    };
    // For the process's life, like the gate.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                     [weak, reevaluateIfShown](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            reevaluateIfShown();
            return;
        }
        if (const auto alive = weak.lock())
            alive->noteBackgroundCycle();
    });
    // The main window shown while the application is already active.
    QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [reevaluateIfShown](QWindow* window) {
        if (window && window->objectName() == u"mainWindow")
            reevaluateIfShown();
    });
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
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.AccessibilityPermissionGate"))
            .info(QStringLiteral("Accessibility request: ") + analyticsEventName(event));
        analytics->logRawEvent(analyticsEventName(event),
                               {{QStringLiteral("permission"), QStringLiteral("accessibility")}});
        });
    // Never cancelled: it lives as long as the monitor's stream.
    followAccessUpdates(std::move(monitor), gate, activeApplicationShowsMainWindow);
    followMainWindowActivation(gate, activeApplicationShowsMainWindow);
    return gate;
}

void registerAccessibilityGateServices(fdn::ServiceContainer& container)
{
    container.resolve(accessibilityPermissionGateKey);
}

std::shared_ptr<AppIntegration> makeAccessibilityAttentionIntegration(fdn::ServiceContainer& services)
{
    AccessibilityAttentionEnvironment environment;
    environment.accessibilityMonitor = services.resolve(accessibilityMonitorKey);
    auto observer = services.resolve(currentUserObserverKey);
    environment.currentUserStream = [observer] { return observer->currentUserStream(); };
    environment.signedInUser = [authentication = authenticationModule(services)] {
        return authentication->currentUserInteractor()->currentUser();
    };
    environment.workspace = Platform::systemWorkspaceNotifications();
    environment.center = services.resolve(fdn::notificationCenterKey).get();
    environment.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    environment.isPermissionAssistantActive = [assistant = services.resolve(permissionAssistantKey)] {
        return assistant->isPresenting();
    };
    environment.isOnboarded = [defaults = services.resolve(fdn::standardDefaultsKey)] {
        return defaults->boolValue(QStringLiteral("didFinishWithOnboarding"));
    };
    environment.makeRequester = [] { return std::make_shared<ApplicationAttentionRequester>(); };
    environment.clock = &fdn::SystemClock::instance();
    return std::make_shared<AccessibilityAttentionIntegration>(std::move(environment));
}

} // namespace vorela
