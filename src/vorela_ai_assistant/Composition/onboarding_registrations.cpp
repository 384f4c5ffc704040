#include "Composition/onboarding_registrations.h"

#include "Analytics/analytics_service.h"
#include "Composition/onboarding_permissions_registrations.h"
#include "OnboardingServices/app_onboarding_analytics_service.h"
#include "OnboardingServices/app_onboarding_authentication_service.h"
#include "ReadAloud/workspace_frontmost_application.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include "Platform/Workspace/x11_workspace_system_reader.h"

#include "OnboardingFlow/no_op_services.h"

namespace vorela {

using namespace OnboardingFlow;

OnboardingFlowConfiguration::Services makeOnboardingServices(fdn::ServiceContainer& services)
{
    OnboardingFlowConfiguration::Services flow;
    // The real reading adapter is the shell's; until then the practice speaks nothing.
    flow.readingService = std::make_shared<NoOpReadingService>();
    flow.analyticsService = std::make_shared<AppOnboardingAnalyticsService>(services.resolve(analyticsServiceKey),
                                                                            services);
    const std::shared_ptr<OnboardingMicrophoneAccess> microphone =
        services.resolve(onboardingPermissionsServicesKey)->microphone;
    flow.conditionProvider = std::make_shared<AppConditionProvider>(
        [microphone] { return microphone && microphone->authorization() == PermissionAuthorization::authorized; });
    flow.authenticationService = std::make_shared<AppOnboardingAuthenticationService>(
        std::make_shared<AuthenticationFlowErrorProcessor>(services.resolve(sentryServiceKey)), services,
        [frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(
             std::make_shared<Platform::X11WorkspaceSystemReader>())]() -> std::optional<QString> {
            const auto application = frontmost->frontmostApplication();
            return application ? application->bundleIdentifier : std::nullopt;
        });
    flow.voiceService = std::make_shared<NoOpVoiceService>();
    flow.voicePreviewService = std::make_shared<NoOpVoicePreviewService>();
    flow.progressPersistence = services.resolve(onboardingProgressPersistenceKey);
    return flow;
}

} // namespace vorela
