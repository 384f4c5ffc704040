#pragma once
// A current-user observer around a private interactor and defaults suite, for the settings tests.

#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/shortcut_settings_providers.h"

#include "Foundation/container.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/errors.h"
#include "Foundation/user_defaults.h"

#include <memory>
#include <vector>

namespace vorela::settings_testing {

class FakeCurrentUserObserver final : public CurrentUserObservingService
{
public:
    AuthenticationModule::UserPtr currentUser() const override { return signedIn; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::UserDefaults& userDefaults() const override { return *suite; }

    // Nobody is signed in unless a test publishes a user, and the settings are always ready.
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        continuation.yield(signedIn);
        userStreams.push_back(continuation);
        return std::move(stream);
    }
    // The module publishes `user` (repeats included) to every stream handed out.
    void publish(AuthenticationModule::UserPtr user)
    {
        signedIn = user;
        for (const auto& stream : userStreams)
            stream.yield(user);
    }
    QCoro::Task<QString> fetchIdToken() override
    {
        if (!idToken)
            throw AuthenticationModuleIntegrationError();
        co_return QString(*idToken);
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
        co_return followsSignedInUser ? isSignedIn(userId) : !userId;
    }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString> codes, std::optional<QString> userId,
                                            std::stop_token) override
    {
        if (!followsSignedInUser || !isSignedIn(userId))
            co_return false;
        co_await interactor->dictation()->selectedLanguageCodes->set(std::move(codes));
        co_return true;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    bool isSignedIn(const std::optional<QString>& userId) const
    {
        return signedIn && userId && signedIn->uid() == *userId;
    }

    AuthenticationModule::UserPtr signedIn;
    // Set: the settings are ready only for the signed-in user's id, and the languages are
    // stored in the interactor for that user alone.
    bool followsSignedInUser = false;
    // What fetchIdToken() answers; it fails while unset.
    std::optional<QString> idToken;
    mutable std::vector<fdn::StreamContinuation<AuthenticationModule::UserPtr>> userStreams;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.ai-assistant.user.tester"));
};

// A container whose "currentUserObserver" is a fake, and whose shortcut settings providers, made
// at their first resolve as the composition root's, read it.
struct ObserverContainer
{
    ObserverContainer()
    {
        container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
        container.replace<DictationShortcutSettingsProvider>(dictationShortcutSettingsProviderKey,
                                                             [currentUser = currentUser()](fdn::ServiceContainer&) {
            return DictationShortcutSettingsProvider::create(currentUser);
        });
        container.replace<PlaybackShortcutSettingsProvider>(playbackShortcutSettingsProviderKey,
                                                            [currentUser = currentUser()](fdn::ServiceContainer&) {
            return PlaybackShortcutSettingsProvider::create(currentUser);
        });
    }
    // The fake, as a class that is handed the account session asks for it.
    std::function<std::shared_ptr<CurrentUserObservingService>()> currentUser() const
    {
        return [observer = observer]() -> std::shared_ptr<CurrentUserObservingService> { return observer; };
    }
    // The container's centre.
    std::shared_ptr<fdn::NotificationCenter> center() { return container.resolve(fdn::notificationCenterKey); }
    std::shared_ptr<FakeCurrentUserObserver> observer = std::make_shared<FakeCurrentUserObserver>();
    fdn::ServiceContainer container{QStringLiteral("settings-tests")};
};

} // namespace vorela::settings_testing
