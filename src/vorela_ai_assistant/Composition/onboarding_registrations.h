#pragma once
// Onboarding over the application: the stored progress and the flow's services (analytics,
// route conditions, the sign-in), and new adapters over the application's services for each
// run: reading aloud, the screenshot demo, the voices and their samples, the microphone test, the
// dictation demo, the shortcut steps' shortcuts and telemetry, the reading speed and the dictation
// languages.

#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"

#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <memory>
#include "Startup/onboarding_window_shell.h"

namespace vorela {

OnboardingFlow::OnboardingFlowConfiguration::Services makeOnboardingServices(fdn::ServiceContainer& services);

inline const fdn::Key<OnboardingFlow::OnboardingProgressPersistence> onboardingProgressPersistenceKey{
    QStringLiteral("onboardingProgressPersistence"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer& c) -> std::shared_ptr<OnboardingFlow::OnboardingProgressPersistence> {
        return std::make_shared<OnboardingFlow::UserDefaultsOnboardingProgressPersistence>(
            *c.resolve(fdn::standardDefaultsKey));
    }};

// Where a command bound in place of a shortcut goes while onboarding runs.
inline const fdn::Key<OnboardingCommandTarget> onboardingCommandTargetKey{
    QStringLiteral("onboardingCommandTarget"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<OnboardingCommandTarget>(); }};

// The onboarding shell's environment over the application's services.
OnboardingShellEnvironment makeOnboardingShellEnvironment(fdn::ServiceContainer& services);

// The coordinator's onboarding window over the application's services; each showing's window
// is built when `scheduleWindow` runs it (none: at once).
std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(fdn::ServiceContainer& services,
                                                                      WindowSchedule scheduleWindow = {});

} // namespace vorela
