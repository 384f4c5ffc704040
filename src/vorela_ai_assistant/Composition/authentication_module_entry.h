#pragma once

// The authentication module in the application container. `main` makes the process's one with
// `authenticationModuleDependencies` and puts it here before the root composes (it is never torn
// down: its parts hold network clients and tasks that must not outlive the application object);
// a container given none, a test's, makes one of its own that reports nowhere.

#include "AuthenticationModule/module_assembly.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

inline const fdn::Key<AuthenticationModule::Assembly> authenticationModuleKey{
    QStringLiteral("authenticationModule"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<AuthenticationModule::Assembly>(); }};

inline std::shared_ptr<AuthenticationModule::Assembly> authenticationModule(fdn::ServiceContainer& services)
{
    return services.resolve(authenticationModuleKey);
}

// What the process's module is made with: it reports to the crash reporter of `services`, asked
// for at its first report.
AuthenticationModule::Assembly::Dependencies authenticationModuleDependencies(fdn::ServiceContainer& services);

} // namespace vorela
