#pragma once
// The language step's dictation languages, kept for one user only: the one signed in at first
// use or, when nobody is, the first to sign in while it waits. Once bound, another user's
// settings are never read or written, whoever signs in later. A call still waiting for a
// sign-in when the adapter goes answers unavailable (or false) and binds nobody. Main thread.

#include "OnboardingFlow/onboarding_services.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

class CurrentUserObservingService;

class AppOnboardingLanguageService final : public OnboardingFlow::OnboardingLanguageService
{
public:
    explicit AppOnboardingLanguageService(std::shared_ptr<CurrentUserObservingService> users);
    ~AppOnboardingLanguageService() override;
    AppOnboardingLanguageService(const AppOnboardingLanguageService&) = delete;
    AppOnboardingLanguageService& operator=(const AppOnboardingLanguageService&) = delete;

    QCoro::Task<std::optional<OnboardingFlow::OnboardingLanguageSelection>> loadLanguages() override;
    QCoro::Task<bool> saveLanguages(QStringList codes) override;

    std::optional<QString> ownerUserId() const { return m_owner->userId; }

private:
    // Shared with the calls in flight, which may outlive the adapter.
    struct Owner
    {
        std::optional<QString> userId;
    };

    // The owner's id, waiting for a sign-in when there is none yet; none when the wait ended
    // (stopped, or the user stream ended) without one.
    static QCoro::Task<std::optional<QString>> resolveOwner(std::shared_ptr<CurrentUserObservingService> users,
                                                            std::shared_ptr<Owner> owner, std::stop_token stop);

    std::shared_ptr<CurrentUserObservingService> m_users;
    std::shared_ptr<Owner> m_owner = std::make_shared<Owner>();
    std::stop_source m_stop;
};

} // namespace vorela
