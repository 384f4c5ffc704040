#pragma once
// The onboarding window the application coordinator opens for a user who has not finished
// onboarding: a plain design-kit window showing the flow's root view, closed when the flow ends.
// Main thread.

#include "Startup/application_coordinator.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<OnboardingShellCoordinator> makeOnboardingWindowShell(fdn::ServiceContainer& services);

} // namespace vorela
