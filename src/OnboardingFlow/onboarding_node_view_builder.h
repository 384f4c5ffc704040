#pragma once
// Turns a screen node into its view: the screen's view model is made once per node identifier
// (with the no-op service of every optional service the host lacks) and kept, so going back to a
// node shows the same state. Main thread; only the path provider is called from other threads.

#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/user_personalization_model.h"
#include "OnboardingFlow/Screens/permission_services.h"

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

namespace AppUI {
class AccessibilityPermitting;
}

namespace OnboardingFlow {

class OnboardingVoiceService;
class OnboardingVoicePreviewService;
class OnboardingAuthenticationService;
class OnboardingShortcutService;
class OnboardingShortcutObservability;
class OnboardingMicrophoneService;
class OnboardingDictationService;
class OnboardingSpeedService;
class OnboardingLanguageService;
class OnboardingReadingService;
class OnboardingScreenshotService;

class OnboardingNodeViewBuilder
{
public:
    struct Services
    {
        std::shared_ptr<OnboardingVoiceService> voiceService;
        std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService;
        std::shared_ptr<OnboardingAuthenticationService> authService;
        std::shared_ptr<OnboardingShortcutService> shortcutService;
        std::shared_ptr<OnboardingShortcutObservability> shortcutObservability;
        std::shared_ptr<OnboardingMicrophoneService> microphoneService;
        std::shared_ptr<OnboardingDictationService> dictationService;
        std::shared_ptr<OnboardingSpeedService> speedService;
        std::shared_ptr<OnboardingLanguageService> languageService;
        std::shared_ptr<OnboardingReadingService> readingService;
        std::shared_ptr<OnboardingScreenshotService> screenshotService;
        std::shared_ptr<OnboardingAnalyticsService> analyticsService;
        PathProvider pathProvider;
        QPointer<QWindow> window;
        std::function<void()> onRequestRelaunch;
        std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting;
        OnboardingPermissionsServices permissionsServices;
        std::function<void()> dismissPlayer;
        // The default clock when null.
        fdn::Clock* clock = nullptr;
    };

    explicit OnboardingNodeViewBuilder(Services services);
    ~OnboardingNodeViewBuilder();

    // The view of `node`; its view model from the cache when one of the screen's class is there.
    // A screen type without a step here gives a view with no view type.
    std::unique_ptr<OnboardingNodeView> makeNodeView(const ScreenNode& node,
                                                     std::function<void(NodeFinishResult)> onFinish,
                                                     std::function<void()> onBack,
                                                     const UserPersonalizationModel& personalization,
                                                     bool hasPreviouslyCompleted);

    const QHash<QString, std::shared_ptr<QObject>>& viewModelCache() const { return m_viewModelCache; }
    void setViewModelCache(QHash<QString, std::shared_ptr<QObject>> cache) { m_viewModelCache = std::move(cache); }
    void clearViewModelCache() { m_viewModelCache.clear(); }

    // The voice picker's avatars, ahead of its screen: nothing yet; each card loads its own picture.
    QCoro::Task<void> prefetchVoiceAvatars();

    const Services& services() const { return m_services; }

private:
    Services m_services;
    QHash<QString, std::shared_ptr<QObject>> m_viewModelCache;
};

} // namespace OnboardingFlow
