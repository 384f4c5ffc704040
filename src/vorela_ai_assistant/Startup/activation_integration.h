#pragma once

// Start-up's side of user activation: the launch that finds no activation decision makes it.

#include "Startup/app_integration.h"

#include "Foundation/user_defaults.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace vorela {

class ActivationTracker;

class ActivationIntegration final : public AppIntegration
{
public:
    using TrackerResolver = std::function<std::shared_ptr<ActivationTracker>()>;
    using OnboardingRule = std::function<bool(const fdn::UserDefaults&)>;

    // `tracker` is resolved only when a decision is due. The launch arguments are kept, never
    // read: no argument re-arms the milestone.
    ActivationIntegration(TrackerResolver tracker, fdn::UserDefaults& defaults, QStringList launchArguments,
                          OnboardingRule onboardingAlreadyCompleted = defaultOnboardingAlreadyCompleted);

    AppIntegrationInitResult onInit() override;

    // Onboarding finished here, or in the older application whose settings are still present.
    static bool defaultOnboardingAlreadyCompleted(const fdn::UserDefaults& defaults);

private:
    TrackerResolver m_resolveTracker;
    fdn::UserDefaults& m_defaults;
    const QStringList m_launchArguments;
    const OnboardingRule m_onboardingAlreadyCompleted;
};

} // namespace vorela
