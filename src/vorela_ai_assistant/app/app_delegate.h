#pragma once

// Orders the application's start-up and termination: logging first, then the plug-ins'
// synchronous starts; once launch has finished, the remote flags and the plug-ins' delayed
// starts; at termination, once, the plug-ins' stops, the process's shutdown sequence and the
// log files' flush.

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace AuthenticationModule {
class AuthorisationTokenSubject;
class CurrentUserInteractor;
} // namespace AuthenticationModule
namespace fdn {
class ServiceContainer;
}
namespace Platform {
class SingleInstance;
}

namespace vorela {

class AppIntegrationManager;
class AppRoute;
class ExternalActionsProcessor;
class ExternalActionsRouter;
class ApplicationCoordinatorIntegration;
class FirstWindowTurn;
class LateTrayMenuDismisser;
namespace statusbar {
class StatusBarController;
}

class AppDelegate
{
public:
    // What the delegate is handed of the authentication module.
    struct Authentication
    {
        // Where the token of a sign-in link goes.
        std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> tokens;
        // Asked for when the remote flags first read the user, once the identity client is
        // configured.
        std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()> interactor;
    };

    // `services` is the process's service container; it outlives the delegate.
    AppDelegate(fdn::ServiceContainer& services, Authentication authentication, Platform::SingleInstance* instance);
    ~AppDelegate();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The links this launch was started with (a link the desktop opened, say); never empty.
    void openLaunchArguments(const QStringList& arguments);
    // The arguments a later launch handed over; only a hand-over that came is logged as one.
    void openHandedOverArguments(const QStringList& arguments);

    // A second launch: the main window forward, onboarding's reopen while nobody is through it,
    // nothing while a dictation is active or settling.
    void handleReopen();
    // The window commands: a page, the settings page or the listening page's voice picker.
    void openPage(const AppRoute& route);
    void openSettings();
    void openVoicePicker();
    const std::shared_ptr<ApplicationCoordinatorIntegration>& applicationCoordinator() const
    {
        return m_applicationCoordinator;
    }

    // Runs the termination order once; later calls await the same run.
    QCoro::Task<void> applicationWillTerminate();
    bool hasTerminated() const { return m_terminated; }

private:
    QCoro::Task<void> terminate();
    void openLinks(const QStringList& arguments);
    void installPermissionAssistantHooks();
    // The tray item and status menu, kept until the process ends, and the updater.
    void startStatusBar();

    fdn::ServiceContainer& m_services;
    const Authentication m_authentication;
    // What belongs to start-up rather than to a feature: the coordinator.
    fdn::ServiceContainer m_applicationContainer;
    Platform::SingleInstance* m_instance;
    std::shared_ptr<AppIntegrationManager> m_integrationManager;
    std::shared_ptr<ApplicationCoordinatorIntegration> m_applicationCoordinator;
    // Onboarding's window waits for ready and the delayed starts.
    std::shared_ptr<FirstWindowTurn> m_firstWindowTurn;
    std::shared_ptr<statusbar::StatusBarController> m_statusBar;
    std::shared_ptr<LateTrayMenuDismisser> m_trayMenuDismisser;
    fdn::Logger m_logger;
    fdn::Subscription m_instanceSubscription;
    fdn::TaskHandle<void> m_delayedInit;
    fdn::TaskHandle<void> m_termination;
    // Every link handed to the application goes this one way, for the life of the process.
    std::shared_ptr<ExternalActionsProcessor> m_externalActionsProcessor;
    std::shared_ptr<ExternalActionsRouter> m_externalActionsRouter;
    fdn::TaskHandle<void> m_externalActionsTask;
    bool m_terminated = false;
};

} // namespace vorela
