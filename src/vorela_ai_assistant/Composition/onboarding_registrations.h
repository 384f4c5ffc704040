#pragma once
// Onboarding over the application: the stored progress and the flow's services (analytics,
// route conditions, the sign-in). The step services without an application adapter yet are the
// module's no-op ones, and the required ones no adapter serves yet (reading aloud, voices, voice
// samples) answer nothing.

#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

#include <memory>

namespace vorela {

OnboardingFlow::OnboardingFlowConfiguration::Services makeOnboardingServices(fdn::ServiceContainer& services);

inline const fdn::Key<OnboardingFlow::OnboardingProgressPersistence> onboardingProgressPersistenceKey{
    QStringLiteral("onboardingProgressPersistence"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) -> std::shared_ptr<OnboardingFlow::OnboardingProgressPersistence> {
        return std::make_shared<OnboardingFlow::UserDefaultsOnboardingProgressPersistence>(
            fdn::UserDefaults::standard());
    }};

} // namespace vorela
