#pragma once
// A sign-in service whose attempts a test ends: each signIn is recorded (method, window), shows
// as running until the test resolves its outcome, and the state goes back to idle after it.

#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"

#include <QPointer>
#include <QWindow>

#include <exception>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace OnboardingFlow::testing {

class ScriptedAuthenticationService final : public OnboardingAuthenticationService
{
public:
    using Outcome = std::variant<OnboardingAuthResult, std::exception_ptr>;
    struct Attempt
    {
        OnboardingAuthMethod method;
        QPointer<QWindow> window;
        fdn::OneShot<Outcome> outcome;
    };

    OnboardingAuthenticationState authenticationState() const override { return m_state; }

    QCoro::Task<OnboardingAuthResult> signIn(OnboardingAuthMethod method, QWindow* window) override
    {
        auto attempt = std::make_shared<Attempt>(Attempt{method, window, {}});
        attempts.push_back(attempt);
        setState(OnboardingAuthenticationState::running(method.inProgressMethod()));
        const std::optional<Outcome> outcome = co_await attempt->outcome.wait();
        if (!attempts.empty() && attempts.back() == attempt)
            setState(OnboardingAuthenticationState::idle());
        if (!outcome)
            throw fdn::CancellationError();
        if (const auto* failure = std::get_if<std::exception_ptr>(&*outcome))
            std::rethrow_exception(*failure);
        co_return std::get<OnboardingAuthResult>(*outcome);
    }
    QCoro::Task<void> cancelSignIn() override
    {
        ++cancelCalls;
        co_return;
    }

    bool isKeyringLocked() const override { return m_keyringLocked; }
    void unlockKeyring() override { ++unlockRequests; }

    void setState(OnboardingAuthenticationState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT authenticationStateChanged();
    }
    void setKeyringLocked(bool locked)
    {
        if (std::exchange(m_keyringLocked, locked) != locked)
            Q_EMIT keyringLockedChanged();
    }

    std::vector<std::shared_ptr<Attempt>> attempts;
    int cancelCalls = 0;
    int unlockRequests = 0;

private:
    OnboardingAuthenticationState m_state = OnboardingAuthenticationState::idle();
    bool m_keyringLocked = false;
};

} // namespace OnboardingFlow::testing
