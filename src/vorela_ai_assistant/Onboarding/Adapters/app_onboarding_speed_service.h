#pragma once
// The speed picker's stored reading speed: the signed-in user's playback speed, read and written
// through the preferences interactor on every call, so a re-bound interactor is followed. The
// value passes unchanged; limits are the caller's. Main thread.

#include "OnboardingFlow/onboarding_services.h"

#include <functional>
#include <memory>

namespace vorela {

class CurrentUserObservingService;

class AppOnboardingSpeedService final : public OnboardingFlow::OnboardingSpeedService
{
public:
    // Called once, on first use.
    explicit AppOnboardingSpeedService(std::function<std::shared_ptr<CurrentUserObservingService>()> resolveUsers);

    QCoro::Task<float> loadSpeed() override;
    QCoro::Task<void> saveSpeed(float factor) override;

private:
    CurrentUserObservingService* users();

    std::function<std::shared_ptr<CurrentUserObservingService>()> m_resolveUsers;
    std::shared_ptr<CurrentUserObservingService> m_users;
};

} // namespace vorela
