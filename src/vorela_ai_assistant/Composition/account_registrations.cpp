#include "Composition/account_registrations.h"

#include "Composition/telemetry_registrations.h"
#include "Startup/account_integrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Authentication/Session/authentication_module_integration.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "Database/DictationSessions/held_rows_room_watch.h"
#include "Database/stored_session_stats.h"
#include "Settings/playback_preferences.h"
#include "Settings/shortcut_settings_providers.h"

#include "Composition/authentication_module_entry.h"
#include "OnlineServices/Identity/identity_app.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"
#include "Composition/stored_data_notices_registrations.h"

namespace vorela {

namespace {

AuthenticationModuleAccess moduleAccess(const std::shared_ptr<AuthenticationModule::Assembly>& authentication)
{
    return {[authentication] { return authentication->currentUserInteractor(); }, authentication->identityApp()};
}

// The account session, asked of `services` at each use.
fdn::Provider<CurrentUserObservingService> currentUser(fdn::ServiceContainer& services)
{
    return [&services] { return services.resolve(currentUserObserverKey); };
}

} // namespace

void registerCurrentUserObserver(fdn::ServiceContainer& container, AuthenticationModuleAccess module, fdn::Clock& clock)
{
    container.replace<CurrentUserObservingService>(
        currentUserObserverKey, [module = std::move(module), &clock](fdn::ServiceContainer& services) {
            AuthenticationModuleIntegration::Dependencies dependencies;
            dependencies.module = module;
            dependencies.databaseAccessor = [&services] { return services.resolve(databaseAccessorKey); };
            dependencies.observability = [&services] { return services.resolve(appObservabilityKey); };
            dependencies.sentryService = [&services] { return services.resolve(sentryServiceKey); };
            dependencies.center = services.resolve(fdn::notificationCenterKey);
            dependencies.clock = &clock;
            return AuthenticationModuleIntegration::create(std::move(dependencies));
        });
}

void registerAccountServices(fdn::ServiceContainer& container)
{
    container.replace<DatabaseAccessor>(databaseAccessorKey, [](fdn::ServiceContainer& services) {
        // History rows held while the database would not open go in as it opens; Home reloads.
        const std::shared_ptr<fdn::NotificationCenter> center = services.resolve(fdn::notificationCenterKey);
        const auto tellStored = [weak = std::weak_ptr(center)] {
            if (const auto c = weak.lock())
                c->post(storedSessionStatsDidChangeNotification());
        };
        auto accessor = std::make_shared<DatabaseAccessor>(
            authenticationModule(services)->currentUserInteractor(),
            HeldHistoryRows::storingHeldRows(DatabaseAccessor::openerTelling(services.resolve(storedDataNoticesKey)),
                                             tellStored),
            center);
        fdn::ShutdownSequence::process().add(fdn::ShutdownStage::databases, QStringLiteral("DatabaseAccessor"),
                                             fdn::stepWhileAlive(accessor, &DatabaseAccessor::closeDatabases));
        // What a full disk made us hold goes in once there is room, without waiting for a use.
        auto watch = std::make_shared<HeldRowsRoomWatch>(
            HeldHistoryRows::process(), HeldRowsRoomWatch::openingThrough(accessor), tellStored, fdn::defaultClock());
        watch->start(std::chrono::seconds(3));
        // The sequence, never destroyed, keeps the watch until the quit stops it.
        fdn::ShutdownSequence::process().add(fdn::ShutdownStage::databases, QStringLiteral("HeldRowsRoomWatch"),
                                             [watch] { return watch->stop(); });
        return accessor;
    });
    registerCurrentUserObserver(container, moduleAccess(authenticationModule(container)));
    // The signed-in user's settings as the windows and the shortcuts read them, over the session.
    container.replace<PlaybackPreferences>(playbackPreferencesKey, [](fdn::ServiceContainer& services) {
        return std::make_shared<PlaybackPreferences>(currentUser(services),
                                                     services.resolve(fdn::notificationCenterKey));
    });
    container.replace<DictationShortcutSettingsProvider>(dictationShortcutSettingsProviderKey,
                                                         [](fdn::ServiceContainer& services) {
        return DictationShortcutSettingsProvider::create(currentUser(services));
    });
    container.replace<PlaybackShortcutSettingsProvider>(playbackShortcutSettingsProviderKey,
                                                        [](fdn::ServiceContainer& services) {
        return PlaybackShortcutSettingsProvider::create(currentUser(services));
    });
    // The sign-in and onboarding gate, over the authentication module's current user and the
    // application's own settings.
    container.replace<AuthOnboardingLifecycleGate>(lifecycleGateKey, [](fdn::ServiceContainer& services) {
        return std::make_shared<AuthOnboardingLifecycleGate>(
            [authentication = authenticationModule(services)] { return authentication->currentUserInteractor(); },
            *services.resolve(fdn::standardDefaultsKey), *services.resolve(fdn::notificationCenterKey));
    });
}

std::optional<QString> signedInUserId(AuthenticationModule::Assembly& authentication)
{
    if (const AuthenticationModule::UserPtr user = authentication.currentUserInteractor()->currentUser())
        return user->uid();
    return std::nullopt;
}

std::shared_ptr<AppIntegration> makeAuthenticationIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<AuthenticationIntegration>(authenticationModule(services));
}

std::shared_ptr<AppIntegration> makeCurrentUserLoggingIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<CurrentUserLoggingIntegration>(authenticationModule(services)->currentUserInteractor(),
                                                           services.resolve(currentUserHolderKey));
}

std::shared_ptr<AppIntegration> makeLifecycleGateIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<LifecycleGateIntegration>(services.resolve(lifecycleGateKey));
}

} // namespace vorela
