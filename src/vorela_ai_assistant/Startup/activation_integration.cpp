#include "Startup/activation_integration.h"

#include "Activation/activation_tracker.h"
#include "Settings/legacy_app_migration.h"

#include "Foundation/actor.h"

namespace vorela {

ActivationIntegration::ActivationIntegration(TrackerResolver tracker, fdn::UserDefaults& defaults,
                                             QStringList launchArguments, OnboardingRule onboardingAlreadyCompleted)
    : m_resolveTracker(std::move(tracker))
    , m_defaults(defaults)
    , m_launchArguments(std::move(launchArguments))
    , m_onboardingAlreadyCompleted(std::move(onboardingAlreadyCompleted))
{
}

bool ActivationIntegration::defaultOnboardingAlreadyCompleted(const fdn::UserDefaults& defaults)
{
    if (defaults.boolValue(QStringLiteral("didFinishWithOnboarding")))
        return true;
    return LegacyAppMigration::hasLegacySettings(defaults) && defaults.boolValue(QStringLiteral("isOnboarded"));
}

AppIntegrationInitResult ActivationIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    if (!readActivationStatus(m_defaults)) {
        const bool onboarded = m_onboardingAlreadyCompleted(m_defaults);
        m_resolveTracker()->recordLaunchDecision(onboarded, false);
    }
    return AppIntegrationInitResult::proceed();
}

} // namespace vorela
