#pragma once

// Open while a non-anonymous user is signed in and onboarding has finished. Plug-ins that may
// work only then follow its state streams, which begin with the current value and keep only the
// newest one. Main thread only.

#include "Startup/app_integration.h"

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults.h"

#include <functional>
#include <memory>

namespace AuthenticationModule {
class CurrentUserInteractor;
}

namespace vorela {

class AuthOnboardingLifecycleGate final : public std::enable_shared_from_this<AuthOnboardingLifecycleGate>
{
public:
    static constexpr const char* onboardingChangedNotification =
        "OneTimeActions.Notification.didFinishWithOnboardingChanged";

    using CurrentUserResolver = std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()>;

    AuthOnboardingLifecycleGate(CurrentUserResolver currentUser, fdn::UserDefaults& defaults,
                                fdn::NotificationCenter& center);
    ~AuthOnboardingLifecycleGate();

    void start();
    void stop();
    fdn::AsyncStream<bool> isEnabledStream();
    bool isEnabled() const { return m_isEnabled; }
    bool computeIsEnabled() const;
    void recompute(const QString& reason);

private:
    CurrentUserResolver m_resolveCurrentUser;
    fdn::UserDefaults& m_defaults;
    fdn::NotificationCenter& m_center;
    bool m_isEnabled = false;
    fdn::Logger m_logger;
    std::unique_ptr<fdn::Broadcaster<bool>> m_subscribers;
    fdn::TaskHandle<void> m_authObserverTask;
    fdn::NotificationToken m_onboardingObserverToken;
    bool m_hasStarted = false;
};

// Iterates `stream` and calls `onChange` with each element until the stream ends or the
// surrounding task is cancelled.
QCoro::Task<void> observeLifecycleGate(fdn::AsyncStream<bool> stream, std::function<void(bool)> onChange,
                                       std::stop_token token);

// The account's registrations give it its recipe.
inline const fdn::Key<AuthOnboardingLifecycleGate> lifecycleGateKey{
    QStringLiteral("lifecycleGate"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

// Starts the gate at the delayed start, stops it at termination.
class LifecycleGateIntegration final : public AppIntegration
{
public:
    explicit LifecycleGateIntegration(std::shared_ptr<AuthOnboardingLifecycleGate> gate) : m_gate(std::move(gate)) {}
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

private:
    std::shared_ptr<AuthOnboardingLifecycleGate> m_gate;
};

} // namespace vorela
