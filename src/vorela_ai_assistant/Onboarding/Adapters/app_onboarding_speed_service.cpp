#include "Onboarding/Adapters/app_onboarding_speed_service.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include <utility>

namespace vorela {

AppOnboardingSpeedService::AppOnboardingSpeedService(
    std::function<std::shared_ptr<CurrentUserObservingService>()> resolveUsers)
    : m_resolveUsers(std::move(resolveUsers))
{
}

CurrentUserObservingService* AppOnboardingSpeedService::users()
{
    if (!m_users && m_resolveUsers)
        m_users = std::exchange(m_resolveUsers, {})();
    return m_users.get();
}

QCoro::Task<float> AppOnboardingSpeedService::loadSpeed()
{
    const SettingPtr<float> setting = users()->preferencesInteractor()->playback()->speedRate;
    co_return co_await setting->currentValue();
}

QCoro::Task<void> AppOnboardingSpeedService::saveSpeed(float factor)
{
    const SettingPtr<float> setting = users()->preferencesInteractor()->playback()->speedRate;
    co_await setting->set(factor);
}

} // namespace vorela
