#pragma once
// The application's one bridge to the authentication module, behind CurrentUserObservingService:
// the signed-in user and its stream, ID tokens renewed shortly before they run out, sign-out,
// and the per-user settings, which follow the signed-in user ("anonymous" while nobody is).
//
// Main thread only. It keeps no token and no copy of the user: both are asked of the module
// each time. A settings observation task follows the user stream and swaps the settings
// accessor, the defaults suite and the interactor's binding whenever the user changes; waiters
// for a user's settings are released by the swap that binds that user.

#include "Authentication/Session/auth_success_emission_gate.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Settings/current_user_observing_service.h"

#include "Settings/user_defaults_store.h"
#include "Settings/local_settings_accessor.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/clock.h"
#include "Foundation/lazy_value.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace AuthenticationModule {
class CurrentUserInteractor;
}
namespace Platform {
class IdentityApp;
}

namespace vorela {

// What the bridge is handed of the authentication module.
struct AuthenticationModuleAccess
{
    // Asked at each use: the module's identity client is configured by a start-up step that may
    // come after the bridge is made, and the interactor is made over the client in place then.
    std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()> interactor;
    // The module's identity client, whose configuration the bridge tells of as it is made; none
    // counts as unconfigured.
    std::shared_ptr<const Platform::IdentityApp> identity;
};

// The expiry written in an ID token (header.payload.signature, URL-safe Base64 without
// padding): the payload's "exp" in seconds since 1970; none when it cannot be read.
std::optional<double> idTokenExpiry(const QString& idToken);

class AuthenticationModuleIntegration final : public CurrentUserObservingService,
                                              public std::enable_shared_from_this<AuthenticationModuleIntegration>
{
    struct Passkey
    {
    };

public:
    // The storage of one user's settings snapshot; `ownerUserId` is "anonymous" for nobody.
    using SettingsStorageMaker = std::function<std::shared_ptr<LocalSettingsStorageType>(const QString& ownerUserId)>;

    // A token with this much left or less is renewed before it is handed out.
    static constexpr double minimumTokenLifetimeSeconds = 30.0;

    struct Dependencies
    {
        AuthenticationModuleAccess module;
        // Each asked for at its first use, once: the per-user database accessor opens a user's
        // database over this bridge's user.
        fdn::Provider<DatabaseAccessor> databaseAccessor;
        fdn::Provider<AppObservability> observability;
        fdn::Provider<SentryServicing> sentryService;
        // Where the preferences interactor tells of its changes.
        std::shared_ptr<fdn::NotificationCenter> center;
        // None: each user's snapshot lives in that user's database.
        SettingsStorageMaker makeStorage;
        // Its wall time judges a token's lifetime left.
        fdn::Clock* clock = &fdn::defaultClock();
    };

    // On the main thread.
    static std::shared_ptr<AuthenticationModuleIntegration> create(Dependencies dependencies);
    AuthenticationModuleIntegration(Passkey, Dependencies dependencies);
    ~AuthenticationModuleIntegration() override;

    fdn::UserDefaults& userDefaults() const override { return m_userDefaultsStore->defaults(); }
    AuthenticationModule::UserPtr currentUser() const override;
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override
    {
        return m_preferencesInteractor;
    }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override;

    QCoro::Task<QString> fetchIdToken() override;
    QCoro::Task<QString> fetchIdToken(std::optional<QString> forUserId, std::stop_token stop = {}) override;
    QCoro::Task<QString> forceRefreshIdToken() override;
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token stop = {}) override;
    QCoro::Task<bool> waitForUserSettings(std::optional<QString> userId, std::stop_token stop = {}) override;
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString> languageCodes, std::optional<QString> userId,
                                            std::stop_token stop = {}) override;
    QCoro::Task<void> awaitPreferenceMutationsFinished() override;
    void signOut() override;

    // The signed-in user's id and e-mail, from any thread and without a bridge.
    std::optional<QString> currentUserId() const;
    std::optional<QString> currentUserEmail() const;
    // Both absent, or both present and equal to the signed-in user's uid (read now).
    bool isSignedInUser(const std::optional<QString>& userId) const;

    // One swap of the per-user settings; only the settings observation task calls it.
    QCoro::Task<void> replaceSettingsAccessor(std::optional<QString> forUserId, std::stop_token stop);

    const std::shared_ptr<UserDefaultsStore>& userDefaultsStore() const { return m_userDefaultsStore; }
    // The state the settings swaps leave, as diagnostics and tests read it.
    bool hasActivatedSettingsAccessor() const { return m_hasActivatedSettingsAccessor; }
    const std::optional<QString>& currentSettingsUserId() const { return m_currentSettingsUserId; }
    qint64 settingsGeneration() const { return m_settingsGeneration; }
    qint64 preferenceMutationCount() const { return m_preferenceMutationCount; }
    std::size_t userDefaultsReadyWaiterCount() const { return m_userDefaultsReadyContinuations.size(); }
    const AuthSuccessEmissionGate& authSuccessGate() const { return m_authSuccessGate; }
    fdn::AnyTask settingsObservationTask() const { return m_settingsObservationTask; }

private:
    static QCoro::Task<void> observeSettings(std::weak_ptr<AuthenticationModuleIntegration> weak, std::stop_token stop);
    static QCoro::Task<bool> isSwapCurrent(std::weak_ptr<AuthenticationModuleIntegration> weak, qint64 generation,
                                           std::optional<QString> userId);
    QCoro::Task<void> followUser(AuthenticationModule::UserPtr user, std::stop_token stop);

    QCoro::Task<QString> fetchToken(AuthenticationModule::UserPtr user);
    QCoro::Task<QString> fetchIdTokenOnMain();
    QCoro::Task<QString> fetchIdTokenForUserOnMain(std::optional<QString> forUserId, std::stop_token stop);
    QCoro::Task<QString> forceRefreshIdTokenOnMain();
    QCoro::Task<void> awaitUserDefaultsReadyOnMain(std::stop_token stop);
    QCoro::Task<bool> waitForUserSettingsOnMain(std::optional<QString> userId, std::stop_token stop);
    QCoro::Task<bool> mutateUserPreferencesOnMain(std::vector<QString> languageCodes, std::optional<QString> userId,
                                                  std::stop_token stop);
    QCoro::Task<void> awaitPreferenceMutationsFinishedOnMain();
    void finishPreferenceMutation();
    // The interactor bound to the current accessor for swap `generation` of `userId`.
    void activateSettings(qint64 generation, const std::optional<QString>& userId);
    void settingsBound(const std::optional<QString>& userId);
    bool isSettingsReady() const;
    std::shared_ptr<LocalSettingsStorageType> makeSettingsStorage(const QString& ownerUserId);

    // Telemetry and crash-reporter records.
    void emitAuthEvent(const QString& name, TelemetrySeverity severity, TelemetryCardinality cardinality,
                       const TelemetryAttributes& attributes) const;
    void breadcrumb(const QString& category, const QString& message, const SentryTags& data) const;
    void captureError(const std::exception& error, const SentryTags& tags, const SentryTags& extras) const;
    void recordConfigured() const;
    void recordUserStreamElement(const AuthenticationModule::UserPtr& user);
    void reportTokenFetchSucceeded(const AuthenticationModule::User& user, bool refreshedStale);
    void reportStaleRefresh(const AuthenticationModule::User& user) const;
    void reportTokenFetchFailed(const AuthenticationModule::User& user, std::exception_ptr failure) const;
    void reportTokenFetchWithoutUser() const;
    void reportTokenRefreshStarted(const AuthenticationModule::User& user) const;
    void reportTokenRefreshSucceeded(const AuthenticationModule::User& user);
    void reportTokenRefreshFailed(const AuthenticationModule::User& user, std::exception_ptr failure) const;
    void reportTokenRefreshWithoutUser() const;

    std::shared_ptr<UserDefaultsStore> m_userDefaultsStore;
    std::shared_ptr<UserPreferencesInteractor> m_preferencesInteractor;
    std::shared_ptr<LocalSettingsAccessorType> m_settingsAccessor;
    fdn::LazyValue<DatabaseAccessor> m_databaseAccessor;
    fdn::LazyValue<AppObservability> m_observability;
    fdn::LazyValue<SentryServicing> m_sentryService;
    const AuthenticationModuleAccess m_module;
    AuthSuccessEmissionGate m_authSuccessGate;
    std::optional<QString> m_currentSettingsUserId;
    fdn::TaskHandle<void> m_settingsObservationTask;
    qint64 m_settingsGeneration = 0;
    bool m_hasActivatedSettingsAccessor = false;
    std::map<QUuid, fdn::OneShot<bool>> m_userDefaultsReadyContinuations;
    qint64 m_preferenceMutationCount = 0;
    std::vector<fdn::OneShot<bool>> m_preferenceMutationWaiters;
    std::optional<bool> m_lastUserStreamSignedIn;

    const SettingsStorageMaker m_makeStorage;
    fdn::Clock& m_clock;
    const fdn::Logger m_logger;
};

} // namespace vorela
