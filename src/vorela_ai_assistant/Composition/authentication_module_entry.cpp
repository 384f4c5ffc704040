#include "Composition/authentication_module_entry.h"

#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"
#include "Telemetry/CrashReporting/sentry_service.h"

namespace vorela {

AuthenticationModule::Assembly::Dependencies authenticationModuleDependencies(fdn::ServiceContainer& services)
{
    AuthenticationModule::Assembly::Dependencies dependencies;
    dependencies.telemetry = [&services]() -> std::shared_ptr<AuthenticationModule::AuthTelemetry> {
        return std::make_shared<SentryAuthTelemetry>(services.resolve(sentryServiceKey));
    };
    return dependencies;
}

} // namespace vorela
