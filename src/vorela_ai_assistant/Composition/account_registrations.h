#pragma once

// The signed-in user's side in the service container: the per-user database accessor, the
// account session behind "currentUserObserver", the settings read over it ("playbackPreferences",
// the dictation and playback shortcut settings providers) and the sign-in and onboarding gate
// ("lifecycleGate").

#include "Authentication/Session/authentication_module_integration.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"

#include <QString>

#include <memory>
#include <optional>

namespace AuthenticationModule {
class Assembly;
}

namespace vorela {

void registerAccountServices(fdn::ServiceContainer& container);

// Registers the bridge over `module` as "currentUserObserver": made on the main thread at first
// resolve, the same instance afterwards; what it uses is asked of the container at first use.
void registerCurrentUserObserver(fdn::ServiceContainer& container, AuthenticationModuleAccess module,
                                 fdn::Clock& clock = fdn::defaultClock());

class AppIntegration;

// The signed-in user's id in `authentication`, none while nobody is signed in.
std::optional<QString> signedInUserId(AuthenticationModule::Assembly& authentication);

// The start-up plug-ins of the account session and of the sign-in and onboarding gate.
std::shared_ptr<AppIntegration> makeAuthenticationIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeCurrentUserLoggingIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeLifecycleGateIntegration(fdn::ServiceContainer& services);

} // namespace vorela
