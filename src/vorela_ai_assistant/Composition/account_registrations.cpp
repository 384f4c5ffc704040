#include "Composition/account_registrations.h"

#include "Composition/telemetry_registrations.h"
#include "Startup/account_integrations.h"
#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Authentication/Session/authentication_module_integration.h"
#include "Authentication/Session/database_accessor_key.h"

#include "AuthenticationModule/di_container.h"
#include "OnlineServices/Identity/identity_app.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"
#include "Settings/stored_data_notices.h"

namespace vorela {

namespace {

AuthenticationModuleAccess moduleAccess(const std::shared_ptr<AuthenticationModule::DIContainer>& authentication)
{
    return {[authentication] { return authentication->currentUserInteractor(); }, authentication->identityApp()};
}

} // namespace

void registerAccountServices(fdn::ServiceContainer& container)
{
    container.replace<DatabaseAccessor>(databaseAccessorKey, [](fdn::ServiceContainer& services) {
        auto accessor = std::make_shared<DatabaseAccessor>(
            AuthenticationModule::DIContainer::of(services)->currentUserInteractor(),
            DatabaseAccessor::openerTelling(services.resolve(storedDataNoticesKey)),
            services.resolve(fdn::notificationCenterKey));
        fdn::ShutdownSequence::process().add(fdn::ShutdownStage::databases, QStringLiteral("DatabaseAccessor"),
                                             fdn::stepWhileAlive(accessor, &DatabaseAccessor::closeDatabases));
        return accessor;
    });
    registerCurrentUserObserver(container, moduleAccess(AuthenticationModule::DIContainer::of(container)));
    // The sign-in and onboarding gate, over the authentication module's current user and the
    // application's own settings.
    container.replace<AuthOnboardingLifecycleGate>(lifecycleGateKey, [](fdn::ServiceContainer& services) {
        return std::make_shared<AuthOnboardingLifecycleGate>(
            [authentication = AuthenticationModule::DIContainer::of(services)] {
            return authentication->currentUserInteractor();
            },
            *services.resolve(fdn::standardDefaultsKey), *services.resolve(fdn::notificationCenterKey));
    });
}

std::optional<QString> signedInUserId(AuthenticationModule::DIContainer& authentication)
{
    if (const AuthenticationModule::UserPtr user = authentication.currentUserInteractor()->currentUser())
        return user->uid();
    return std::nullopt;
}

std::shared_ptr<AppIntegration> makeAuthenticationIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<AuthenticationIntegration>(AuthenticationModule::DIContainer::of(services));
}

std::shared_ptr<AppIntegration> makeCurrentUserLoggingIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<CurrentUserLoggingIntegration>(
        AuthenticationModule::DIContainer::of(services)->currentUserInteractor(),
        services.resolve(currentUserHolderKey));
}

std::shared_ptr<AppIntegration> makeLifecycleGateIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<LifecycleGateIntegration>(services.resolve(lifecycleGateKey));
}

} // namespace vorela
