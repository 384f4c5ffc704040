#include "Onboarding/Adapters/app_onboarding_language_service.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include <utility>
#include <vector>

namespace vorela {

using OnboardingFlow::OnboardingLanguageSelection;

namespace {

std::optional<QString> signedInUserId(const CurrentUserObservingService& users)
{
    const AuthenticationModule::UserPtr user = users.currentUser();
    return user ? std::optional<QString>(user->uid()) : std::nullopt;
}

} // namespace

AppOnboardingLanguageService::AppOnboardingLanguageService(std::shared_ptr<CurrentUserObservingService> users)
    : m_users(std::move(users))
{
}

AppOnboardingLanguageService::~AppOnboardingLanguageService()
{
    m_stop.request_stop();
}

QCoro::Task<std::optional<QString>> AppOnboardingLanguageService::resolveOwner(
    std::shared_ptr<CurrentUserObservingService> users, std::shared_ptr<Owner> owner, std::stop_token stop)
{
    // Copied out: co_return moves from what it is given, and the owner stays bound.
    if (owner->userId) {
        std::optional<QString> bound = owner->userId;
        co_return bound;
    }
    fdn::AsyncStream<AuthenticationModule::UserPtr> changes = users->currentUserStream();
    std::optional<QString> signedIn = signedInUserId(*users);
    // Another call may bind the owner while this one waits.
    while (!signedIn && !owner->userId) {
        const auto element = co_await changes.next(stop);
        if (!element || stop.stop_requested())
            co_return std::nullopt;
        signedIn = signedInUserId(*users);
    }
    if (!owner->userId)
        owner->userId = signedIn;
    std::optional<QString> bound = owner->userId;
    co_return bound;
}

QCoro::Task<std::optional<OnboardingLanguageSelection>> AppOnboardingLanguageService::loadLanguages()
{
    const std::shared_ptr<CurrentUserObservingService> users = m_users;
    const std::stop_token stop = m_stop.get_token();
    const std::shared_ptr<Owner> bound = m_owner;
    const std::optional<QString> owner = co_await resolveOwner(users, bound, stop);
    if (!owner)
        co_return std::nullopt;
    const bool ready = co_await users->waitForUserSettings(owner, stop);
    if (!ready)
        co_return std::nullopt;
    const SettingPtr<std::vector<QString>> setting = users->preferencesInteractor()->dictation()->selectedLanguageCodes;
    OnboardingLanguageSelection selection = OnboardingLanguageSelection::unset();
    if (setting->isStored()) {
        const std::vector<QString> codes = co_await setting->currentValue();
        selection = OnboardingLanguageSelection::storedCodes(QStringList(codes.begin(), codes.end()));
    }
    if (signedInUserId(*users) != owner)
        co_return std::nullopt;
    co_return selection;
}

QCoro::Task<bool> AppOnboardingLanguageService::saveLanguages(QStringList codes)
{
    const std::shared_ptr<CurrentUserObservingService> users = m_users;
    const std::stop_token stop = m_stop.get_token();
    const std::shared_ptr<Owner> bound = m_owner;
    const std::optional<QString> owner = co_await resolveOwner(users, bound, stop);
    if (!owner)
        co_return false;
    co_return co_await users->mutateUserPreferences(std::vector<QString>(codes.begin(), codes.end()), owner, stop);
}

} // namespace vorela
