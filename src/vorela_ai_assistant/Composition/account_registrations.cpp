#include "Composition/account_registrations.h"

#include "Authentication/Session/authentication_module_integration.h"
#include "Authentication/Session/database_accessor_key.h"

#include "AuthenticationModule/di_container.h"
#include "Foundation/notification_center_key.h"
#include "Settings/stored_data_notices.h"

namespace vorela {

void registerAccountServices(fdn::ServiceContainer& container)
{
    container.replace<DatabaseAccessor>(databaseAccessorKey, [](fdn::ServiceContainer& services) {
        return std::make_shared<DatabaseAccessor>(
            AuthenticationModule::DIContainer::currentUserInteractor(),
            DatabaseAccessor::openerTelling(services.resolve(storedDataNoticesKey)),
            services.resolve(fdn::notificationCenterKey));
    });
    registerCurrentUserObserver(container);
}

} // namespace vorela
