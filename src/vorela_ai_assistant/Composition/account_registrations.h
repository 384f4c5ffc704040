#pragma once

// The signed-in user's side in the service container: the per-user database accessor, the
// account session behind "currentUserObserver" and the sign-in and onboarding gate
// ("lifecycleGate").

#include "Foundation/container.h"

#include <QString>

#include <memory>
#include <optional>

namespace AuthenticationModule {
class DIContainer;
}

namespace vorela {

void registerAccountServices(fdn::ServiceContainer& container);

class AppIntegration;

// The signed-in user's id in `authentication`, none while nobody is signed in.
std::optional<QString> signedInUserId(AuthenticationModule::DIContainer& authentication);

// The start-up plug-ins of the account session and of the sign-in and onboarding gate.
std::shared_ptr<AppIntegration> makeAuthenticationIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeCurrentUserLoggingIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeLifecycleGateIntegration(fdn::ServiceContainer& services);

} // namespace vorela
