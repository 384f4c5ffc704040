#include "Startup/application_di_container.h"

#include "Startup/app_integration_manager.h"

#include "Composition/telemetry_registrations.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/actor.h"

namespace vorela {

std::shared_ptr<AppIntegrationManager> makeAppIntegrationManager(fdn::ServiceContainer& container)
{
    fdn::MainActor::assertIsolated();
    return std::make_shared<AppIntegrationManager>(container.resolve(appTelemetryKey),
                                                   [&container](AppIntegrationPlugin plugin) {
        return makeIntegration(container, plugin);
    });
}

} // namespace vorela
