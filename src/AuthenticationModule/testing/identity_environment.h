#pragma once

// Points a module container's identity client at a test's secret store, defaults and clock: its
// configurator, when it configures, makes the client over `environment`.

#include "AuthenticationModule/di_container.h"
#include "AuthenticationModule/firebase_configurator.h"

#include "OnlineServices/Identity/identity_app.h"

namespace AuthenticationModule {

inline void useIdentityEnvironment(DIContainer& authentication, Platform::RestIdentityAuthEnvironment environment)
{
    authentication.services().replace<FirebaseConfigurator>(DIContainer::firebaseConfiguratorKey(),
                                                            [environment](fdn::ServiceContainer& services) {
        return std::make_shared<FirebaseConfigurator>(services.resolve(DIContainer::identityAppKey()), environment);
    });
}

} // namespace AuthenticationModule
