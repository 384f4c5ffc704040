#pragma once

// The onboarding sign-in over the authentication module's sign-in-or-sign-up strategy: one
// attempt at a time (a waiting browser sign-in may be taken over), the new user's settings
// awaited before it answers, failures classified into what the screen shows. Every phase is a
// breadcrumb, a telemetry event and an analytics event; the password is in none of them. Main
// thread.

#include "Onboarding/Services/authentication_error_processor.h"

#include "OnboardingFlow/onboarding_services.h"

#include "AuthenticationModule/authentication_operation_strategy.h"

#include "Foundation/lazy_value.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class AppObservability;
class CurrentUserObservingService;
class SentryServicing;

class AppOnboardingAuthenticationService final : public OnboardingFlow::OnboardingAuthenticationService,
                                                 public std::enable_shared_from_this<AppOnboardingAuthenticationService>
{
public:
    // The bundle identifier of the frontmost application; none when there is none.
    using FrontmostBundleId = std::function<std::optional<QString>()>;
    using StrategyFactory =
        std::function<std::shared_ptr<AuthenticationModule::AuthenticationOperationStrategyFactory>()>;

    // The reporters and the account session are asked for at each attempt, and
    // `strategyFactory` (required) gives the authentication module's strategies at each attempt;
    // without `frontmost` the label is "undefined".
    struct Dependencies
    {
        std::shared_ptr<AuthenticationErrorProcessor> errorProcessor;
        fdn::Provider<AppObservability> observability;
        fdn::Provider<AnalyticsService> analytics;
        fdn::Provider<SentryServicing> sentryService;
        fdn::Provider<CurrentUserObservingService> currentUser;
        StrategyFactory strategyFactory;
        FrontmostBundleId frontmost;
        // Whether the keyring the session is kept in is locked, as it changes; and the request
        // that the desktop unlock it. Both optional.
        std::function<fdn::AsyncStream<bool>()> keyringLocked;
        std::function<void()> unlockKeyring;
    };

    explicit AppOnboardingAuthenticationService(Dependencies dependencies);
    ~AppOnboardingAuthenticationService() override;

    OnboardingFlow::OnboardingAuthenticationState authenticationState() const override { return m_state; }
    QCoro::Task<OnboardingFlow::OnboardingAuthResult> signIn(OnboardingFlow::OnboardingAuthMethod method,
                                                             QWindow* window) override;
    QCoro::Task<void> cancelSignIn() override;
    bool isKeyringLocked() const override { return m_keyringLocked; }
    void unlockKeyring() override;

    bool hasStrategy() const { return m_currentStrategy != nullptr; }

private:
    void setState(OnboardingFlow::OnboardingAuthenticationState state);
    void setKeyringLocked(bool locked);
    QCoro::Task<OnboardingFlow::OnboardingAuthResult> attempt(OnboardingFlow::OnboardingAuthMethod method,
                                                              QWindow* window);

    OnboardingFlow::OnboardingAuthenticationState m_state;
    std::shared_ptr<AuthenticationModule::AuthenticationOperationStrategy> m_currentStrategy;
    const Dependencies m_dependencies;
    bool m_keyringLocked = false;
    fdn::TaskHandle<void> m_keyringTask;
};

} // namespace vorela
