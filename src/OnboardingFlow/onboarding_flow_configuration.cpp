#include "OnboardingFlow/onboarding_flow_configuration.h"

#include "OnboardingFlow/flow_graph_loader.h"

namespace OnboardingFlow {

OnboardingFlowConfiguration OnboardingFlowConfiguration::make(
    Services services, QWindow* presentingWindow, std::function<void()> onRequestRelaunch,
    const std::optional<ResourceBundle>& flowGraphBundle, const QString& flowGraphName, bool reauthMode,
    std::function<QStringList()> grantedPermissionsProvider,
    std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting)
{
    // Read, not decoded: a malformed file fails only when the coordinator decodes it.
    QByteArray data = readFlowGraphResource(flowGraphName, flowGraphBundle ? *flowGraphBundle : moduleBundle());
    return OnboardingFlowConfiguration{
        std::move(services.readingService),
        std::move(services.analyticsService),
        std::move(services.conditionProvider),
        std::move(services.voiceService),
        std::move(services.authenticationService),
        std::move(services.shortcutService),
        std::move(services.shortcutObservability),
        std::move(services.microphoneService),
        std::move(services.dictationService),
        std::move(services.speedService),
        std::move(services.languageService),
        std::move(services.voicePreviewService),
        std::move(services.screenshotService),
        std::move(services.progressPersistence),
        std::move(data),
        QPointer<QWindow>(presentingWindow),
        std::move(onRequestRelaunch),
        reauthMode,
        std::move(grantedPermissionsProvider),
        std::move(accessibilityPermitting),
        OnboardingPermissionsServices{},
        std::move(services.dismissPlayer),
        nullptr,
    };
}

} // namespace OnboardingFlow
