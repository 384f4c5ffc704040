#pragma once
// The shortcut steps' observations as telemetry: phases as "onboarding.shortcut.lifecycle",
// events as "onboarding.shortcut.event", each with the screen, the phase and the step's own
// attributes over the base ones. Keeps no state.

#include "OnboardingFlow/onboarding_services.h"

#include <functional>
#include <memory>

namespace vorela {

class AppObservability;

class AppOnboardingShortcutObservability final : public OnboardingFlow::OnboardingShortcutObservability
{
public:
    // Called once, on first use.
    explicit AppOnboardingShortcutObservability(std::function<std::shared_ptr<AppObservability>()> resolve);

    void recordPhase(const OnboardingFlow::OnboardingShortcutObservation& observation) override;
    void recordEvent(const OnboardingFlow::OnboardingShortcutObservation& observation) override;

private:
    void record(const QString& name, const OnboardingFlow::OnboardingShortcutObservation& observation);

    std::function<std::shared_ptr<AppObservability>()> m_resolve;
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela
