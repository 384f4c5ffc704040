#include "Startup/application_di_container.h"

#include "Startup/app_integration_manager.h"

#include "Composition/telemetry_registrations.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/actor.h"

namespace vorela {

std::shared_ptr<AppIntegrationManager> makeAppIntegrationManager(fdn::ServiceContainer&)
{
    fdn::MainActor::assertIsolated();
    return std::make_shared<AppIntegrationManager>(fdn::ServiceContainer::shared().resolve(appTelemetryKey));
}

} // namespace vorela
