#pragma once
// Everything the host hands the onboarding: its implementations of the contracts (left-out
// optional ones are replaced by the no-op services when a screen is built), a few options and
// the raw bytes of the flow graph, decoded only by the coordinator.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/onboarding_services.h"
#include "OnboardingFlow/phantom_node_evaluator.h"
#include "OnboardingFlow/Screens/permission_services.h"

#include "AppUI/service_contracts.h"
#include "Foundation/clock.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

struct OnboardingFlowConfiguration
{
    std::shared_ptr<OnboardingReadingService> readingService;
    std::shared_ptr<OnboardingAnalyticsService> analyticsService;
    std::shared_ptr<ConditionProvider> conditionProvider;
    std::shared_ptr<OnboardingVoiceService> voiceService;
    std::shared_ptr<OnboardingAuthenticationService> authenticationService; // optional
    std::shared_ptr<OnboardingShortcutService> shortcutService; // optional
    std::shared_ptr<OnboardingShortcutObservability> shortcutObservability; // optional
    std::shared_ptr<OnboardingMicrophoneService> microphoneService; // optional
    std::shared_ptr<OnboardingDictationService> dictationService; // optional
    std::shared_ptr<OnboardingSpeedService> speedService; // optional
    std::shared_ptr<OnboardingLanguageService> languageService; // optional
    std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService;
    std::shared_ptr<OnboardingScreenshotService> screenshotService; // optional
    std::shared_ptr<OnboardingProgressPersistence> progressPersistence;
    QByteArray flowGraphData;
    // Held weakly: reads as null once its owner deletes the window. The one field to reassign.
    QPointer<QWindow> presentingWindow;
    // Main thread.
    std::function<void()> onRequestRelaunch;
    bool reauthMode = false;
    // Names of the permissions granted, for the completion summary.
    std::function<QStringList()> grantedPermissionsProvider;
    std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting; // optional
    // The permissions step's view of the desktop; missing members are stand-ins.
    OnboardingPermissionsServices permissionsServices;
    // Closes the application's read-aloud player for good; nothing when empty.
    std::function<void()> dismissPlayer;
    // The clock of the flow and its steps; the default clock when null.
    fdn::Clock* clock = nullptr;

    // The services and options; the graph read from "<flowGraphName>.json" of `flowGraphBundle`,
    // or of the module's bundle when none is given, and stored undecoded. Throws as
    // readFlowGraphResource.
    struct Services
    {
        std::shared_ptr<OnboardingReadingService> readingService;
        std::shared_ptr<OnboardingAnalyticsService> analyticsService;
        std::shared_ptr<ConditionProvider> conditionProvider;
        std::shared_ptr<OnboardingVoiceService> voiceService;
        std::shared_ptr<OnboardingAuthenticationService> authenticationService;
        std::shared_ptr<OnboardingShortcutService> shortcutService;
        std::shared_ptr<OnboardingShortcutObservability> shortcutObservability;
        std::shared_ptr<OnboardingMicrophoneService> microphoneService;
        std::shared_ptr<OnboardingDictationService> dictationService;
        std::shared_ptr<OnboardingSpeedService> speedService;
        std::shared_ptr<OnboardingLanguageService> languageService;
        std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService;
        std::shared_ptr<OnboardingScreenshotService> screenshotService;
        std::shared_ptr<OnboardingProgressPersistence> progressPersistence;
        std::function<void()> dismissPlayer;
    };
    static OnboardingFlowConfiguration make(Services services, QWindow* presentingWindow,
                                            std::function<void()> onRequestRelaunch,
                                            const std::optional<ResourceBundle>& flowGraphBundle,
                                            const QString& flowGraphName, bool reauthMode,
                                            std::function<QStringList()> grantedPermissionsProvider,
                                            std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting);
};

} // namespace OnboardingFlow
