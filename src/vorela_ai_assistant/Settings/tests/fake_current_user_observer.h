#pragma once
// A current-user observer around a private interactor and defaults suite, for the settings tests.

#include "Settings/user_preferences_interactor.h"

#include "Settings/current_user_observing_service.h"

#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/user_defaults.h"

#include <memory>

namespace vorela::settings_testing {

class FakeCurrentUserObserver final : public CurrentUserObservingService
{
public:
    AuthenticationModule::UserPtr currentUser() const override { return nullptr; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::UserDefaults& userDefaults() const override { return *suite; }

    // Nobody is signed in and the settings are always ready; the settings tests use no more.
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        continuation.yield(nullptr);
        return std::move(stream);
    }
    QCoro::Task<QString> fetchIdToken() override
    {
        throw AuthenticationModuleIntegrationError();
        co_return QString();
    }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override
    {
        throw fdn::CancellationError();
        co_return QString();
    }
    QCoro::Task<QString> forceRefreshIdToken() override
    {
        throw AuthenticationModuleIntegrationError();
        co_return QString();
    }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString> userId, std::stop_token) override
    {
        co_return !userId;
    }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.ai-assistant.user.tester"));
};

// A container whose "currentUserObserver" is a fake.
struct ObserverContainer
{
    ObserverContainer() { container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer); }
    std::shared_ptr<FakeCurrentUserObserver> observer = std::make_shared<FakeCurrentUserObserver>();
    fdn::ServiceContainer container{QStringLiteral("settings-tests")};
};

} // namespace vorela::settings_testing
