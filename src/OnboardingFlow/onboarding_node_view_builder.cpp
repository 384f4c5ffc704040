#include "OnboardingFlow/onboarding_node_view_builder.h"

#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/Screens/listening_ready_step.h"
#include "OnboardingFlow/Screens/screenshot_demo_step.h"
#include "OnboardingFlow/Screens/language_selection_step.h"
#include "OnboardingFlow/Screens/microphone_test_step.h"
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/shortcut_step.h"
#include "OnboardingFlow/Screens/survey_step.h"
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/no_op_services.h"
#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/log.h"
#include "Foundation/raw_value.h"

#include <utility>

namespace OnboardingFlow {
namespace {

// Cached view models may still be bound by a view that is on its way out: they go with the
// event loop, never in the middle of a binding.
template<typename ViewModel, typename... Args>
std::shared_ptr<QObject> makeViewModel(Args&&... args)
{
    return std::shared_ptr<QObject>(new ViewModel(std::forward<Args>(args)...),
                                    [](QObject* object) { object->deleteLater(); });
}

// The configured service, or the stand-in when the host left it out.
template<typename NoOp, typename Service>
std::shared_ptr<Service> orNoOp(const std::shared_ptr<Service>& service)
{
    return service ? service : std::make_shared<NoOp>();
}

template<typename ViewModel>
bool holds(const std::shared_ptr<QObject>& object)
{
    return object && qobject_cast<ViewModel*>(object.get()) != nullptr;
}

// One per-call argument of a view; none leaves the map empty.
QVariantMap optionalArgument(const QString& name, const std::optional<QString>& value)
{
    return value ? QVariantMap{{name, *value}} : QVariantMap{};
}

} // namespace

OnboardingNodeViewBuilder::OnboardingNodeViewBuilder(Services services) : m_services(std::move(services)) {}

OnboardingNodeViewBuilder::~OnboardingNodeViewBuilder() = default;

std::unique_ptr<OnboardingNodeView> OnboardingNodeViewBuilder::makeNodeView(
    const ScreenNode& node, std::function<void(NodeFinishResult)> onFinish, std::function<void()> onBack,
    const UserPersonalizationModel& personalization, bool hasPreviouslyCompleted)
{
    const OnboardingAnalyticsContext analytics{m_services.analyticsService, node.identifier,
                                               fdn::rawValue(node.screenType), m_services.pathProvider};
    std::shared_ptr<QObject>& cached = m_viewModelCache[node.identifier];

    // One view model class and view per screen type; a view model of another class is replaced.
    auto viewFor = [&](auto* tag, const char* viewType, bool takesBack, auto create) {
        using ViewModel = std::remove_pointer_t<decltype(tag)>;
        if (!holds<ViewModel>(cached))
            cached = create();
        return std::make_unique<OnboardingNodeView>(QString::fromLatin1(viewType), node.identifier, cached,
                                                    takesBack ? std::move(onBack) : std::function<void()>{});
    };

    // The three shortcut steps: a node completed before starts with continue enabled.
    auto shortcutStep = [&](auto* tag, const char* viewType) {
        using ViewModel = std::remove_pointer_t<decltype(tag)>;
        return viewFor(tag, viewType, true, [&] {
            if (!m_services.shortcutService)
                m_services.shortcutService = std::make_shared<NoOpShortcutService>();
            auto model = makeViewModel<ViewModel>(analytics, m_services.shortcutService, std::move(onFinish));
            static_cast<ViewModel*>(model.get())->setHasBeenPressed(hasPreviouslyCompleted);
            return model;
        });
    };

    switch (node.screenType) {
    case ScreenNodeType::intro:
        return viewFor(static_cast<OnboardingIntroNodeViewModel*>(nullptr), "OnboardingIntroNodeView", false, [&] {
            return makeViewModel<OnboardingIntroNodeViewModel>(
                OnboardingIntroNodeViewModel::filterSlides(onboardingIntroSlides(), personalization.selectedUseCases),
                analytics, std::move(onFinish));
        });
    case ScreenNodeType::welcome:
        return viewFor(static_cast<OnboardingWelcomeNodeViewModel*>(nullptr), "OnboardingWelcomeNodeView", true, [&] {
            return makeViewModel<OnboardingWelcomeNodeViewModel>(analytics, personalization.selectedUseCases,
                                                                 std::move(onFinish));
        });
    case ScreenNodeType::crossApplications:
        return viewFor(static_cast<OnboardingCrossApplicationsNodeViewModel*>(nullptr),
                       "OnboardingCrossApplicationsNodeView", true,
                       [&] {
            return makeViewModel<OnboardingCrossApplicationsNodeViewModel>(std::move(onFinish), analytics);
        });
    case ScreenNodeType::setupVoiceTyping:
        return viewFor(static_cast<OnboardingSetupVoiceTypingNodeViewModel*>(nullptr),
                       "OnboardingSetupVoiceTypingNodeView", false, [&] {
                           return makeViewModel<OnboardingSetupVoiceTypingNodeViewModel>(std::move(onFinish), analytics,
                                                                                         m_services.clock);
                       });
    case ScreenNodeType::setupComplete:
        return viewFor(
            static_cast<OnboardingSetupCompleteNodeViewModel*>(nullptr), "OnboardingSetupCompleteNodeView", false,
            [&] { return makeViewModel<OnboardingSetupCompleteNodeViewModel>(std::move(onFinish), analytics); });
    case ScreenNodeType::authentication:
        return viewFor(static_cast<OnboardingAuthenticationNodeViewModel*>(nullptr), "OnboardingAuthenticationNodeView",
                       false, [&] {
                           if (!m_services.authService)
                               m_services.authService = std::make_shared<NoOpAuthenticationService>();
                           return makeViewModel<OnboardingAuthenticationNodeViewModel>(
                               analytics, m_services.authService, m_services.window, std::move(onFinish));
                       });
    case ScreenNodeType::dictationShortcut:
        return shortcutStep(static_cast<OnboardingDictationShortcutNodeViewModel*>(nullptr),
                            "OnboardingDictationShortcutNodeView");
    case ScreenNodeType::listeningShortcut:
        return shortcutStep(static_cast<OnboardingListeningShortcutNodeViewModel*>(nullptr),
                            "OnboardingListeningShortcutNodeView");
    case ScreenNodeType::screenshotShortcut:
        return shortcutStep(static_cast<OnboardingScreenshotShortcutNodeViewModel*>(nullptr),
                            "OnboardingScreenshotShortcutNodeView");
    case ScreenNodeType::survey:
        return viewFor(static_cast<OnboardingSurveyNodeViewModel*>(nullptr), "OnboardingSurveyNodeView", true, [&] {
            return makeViewModel<OnboardingSurveyNodeViewModel>(analytics, personalization, std::move(onFinish));
        });
    case ScreenNodeType::listeningDemo: {
        const QString voiceID = personalization.selectedVoiceID.value_or(QString());
        if (!holds<OnboardingListeningDemoNodeViewModel>(cached))
            cached = makeViewModel<OnboardingListeningDemoNodeViewModel>(
                std::move(onFinish), analytics, orNoOp<NoOpShortcutService>(m_services.shortcutService),
                orNoOp<NoOpOnboardingShortcutObservability>(m_services.shortcutObservability),
                orNoOp<NoOpReadingService>(m_services.readingService), voiceID, hasPreviouslyCompleted,
                localizedString(QStringLiteral("onboarding.listeningDemo.sampleText")), m_services.dismissPlayer,
                m_services.clock);
        return std::make_unique<OnboardingNodeView>(QStringLiteral("OnboardingListeningDemoNodeView"), node.identifier,
                                                    cached, std::function<void()>{},
                                                    QVariantMap{{QStringLiteral("voiceID"), voiceID}});
    }
    case ScreenNodeType::listeningReady:
        return viewFor(
            static_cast<OnboardingListeningReadyNodeViewModel*>(nullptr), "OnboardingListeningReadyNodeView", true,
            [&] { return makeViewModel<OnboardingListeningReadyNodeViewModel>(analytics, std::move(onFinish)); });
    case ScreenNodeType::screenshotDemo: {
        // Without a host's screenshot and shortcut services no run can ever start: Continue must
        // not wait for one, or the flow could not go on.
        const bool canPractise = m_services.screenshotService && m_services.shortcutService;
        return viewFor(static_cast<OnboardingScreenshotDemoNodeViewModel*>(nullptr), "OnboardingScreenshotDemoNodeView",
                       true,
                       [&] {
            return makeViewModel<OnboardingScreenshotDemoNodeViewModel>(
                analytics, std::move(onFinish), orNoOp<NoOpShortcutService>(m_services.shortcutService),
                orNoOp<NoOpScreenshotService>(m_services.screenshotService),
                orNoOp<NoOpReadingService>(m_services.readingService), hasPreviouslyCompleted || !canPractise,
                localizedString(QStringLiteral("onboarding.screenshotDemo.sampleText")));
        });
    }
    case ScreenNodeType::languageSelection:
        return viewFor(static_cast<OnboardingLanguageSelectionNodeViewModel*>(nullptr),
                       "OnboardingLanguageSelectionNodeView", true, [&] {
                           return makeViewModel<OnboardingLanguageSelectionNodeViewModel>(
                               orNoOp<NoOpLanguageService>(m_services.languageService), analytics, std::move(onFinish));
                       });
    case ScreenNodeType::microphoneTest:
        return viewFor(static_cast<OnboardingMicrophoneTestNodeViewModel*>(nullptr), "OnboardingMicrophoneTestNodeView",
                       true,
                       [&] {
            return makeViewModel<OnboardingMicrophoneTestNodeViewModel>(
                std::move(onFinish), analytics, orNoOp<NoOpMicrophoneService>(m_services.microphoneService),
                hasPreviouslyCompleted, std::function<bool()>{}, std::function<void()>{}, m_services.clock);
        });
    case ScreenNodeType::voiceSpeedComparison:
        return viewFor(static_cast<OnboardingVoiceSpeedComparisonNodeViewModel*>(nullptr),
                       "OnboardingVoiceSpeedComparisonNodeView", false, [&] {
                           return makeViewModel<OnboardingVoiceSpeedComparisonNodeViewModel>(
                               std::move(onFinish), analytics, m_services.clock);
                       });
    case ScreenNodeType::speedPicker:
        if (!holds<OnboardingSpeedPickerNodeViewModel>(cached))
            cached = makeViewModel<OnboardingSpeedPickerNodeViewModel>(
                std::move(onFinish), analytics, orNoOp<NoOpSpeedService>(m_services.speedService),
                orNoOp<NoOpVoicePreviewService>(m_services.voicePreviewService),
                orNoOp<NoOpVoiceService>(m_services.voiceService), personalization.selectedVoiceID, m_services.clock);
        return std::make_unique<OnboardingNodeView>(
            QStringLiteral("OnboardingSpeedPickerNodeView"), node.identifier, cached, std::move(onBack),
            optionalArgument(QStringLiteral("selectedVoiceID"), personalization.selectedVoiceID));
    case ScreenNodeType::voicePicker:
        if (!holds<OnboardingVoicePickerNodeViewModel>(cached))
            cached = makeViewModel<OnboardingVoicePickerNodeViewModel>(
                orNoOp<NoOpVoiceService>(m_services.voiceService),
                orNoOp<NoOpVoicePreviewService>(m_services.voicePreviewService), analytics, std::move(onFinish),
                hasPreviouslyCompleted);
        return std::make_unique<OnboardingNodeView>(
            QStringLiteral("OnboardingVoicePickerNodeView"), node.identifier, cached, std::move(onBack),
            optionalArgument(QStringLiteral("preferredVoiceID"), personalization.selectedVoiceID));
    case ScreenNodeType::dictationDemo: {
        DictationDemoEnvironment demoEnvironment;
        demoEnvironment.clock = m_services.clock;
        return viewFor(static_cast<OnboardingDictationDemoNodeViewModel*>(nullptr), "OnboardingDictationDemoNodeView",
                       true, [&] {
                           return makeViewModel<OnboardingDictationDemoNodeViewModel>(
                               std::move(onFinish), analytics, hasPreviouslyCompleted,
                               orNoOp<NoOpDictationService>(m_services.dictationService),
                               orNoOp<NoOpShortcutService>(m_services.shortcutService), demoEnvironment);
                       });
    }
    case ScreenNodeType::permissions: {
        if (!holds<OnboardingPermissionsNodeViewModel>(cached)) {
            OnboardingPermissionsNodeViewModel::Inputs inputs;
            inputs.selectedUseCases = personalization.selectedUseCases;
            inputs.onFinish = std::move(onFinish);
            inputs.analytics = analytics;
            inputs.accessibilityPermitting = m_services.accessibilityPermitting;
            inputs.onRequestRelaunch = m_services.onRequestRelaunch;
            inputs.services = m_services.permissionsServices;
            inputs.clock = m_services.clock;
            cached = makeViewModel<OnboardingPermissionsNodeViewModel>(std::move(inputs));
        }
        const QVariantMap arguments{{QStringLiteral("requiresMicrophone"),
                                     personalization.selectedUseCases.contains(QStringLiteral("dictate"))}};
        return std::make_unique<OnboardingNodeView>(QStringLiteral("OnboardingPermissionsNodeView"), node.identifier,
                                                    cached, std::move(onBack), arguments);
    }
    default:
        break;
    }
    // The remaining steps come with their own screens; a graph that names one shows nothing.
    static const fdn::Logger logger(QStringLiteral("OnboardingFlow.ViewBuilder"));
    logger.warning(QStringLiteral("No step for screen type %1").arg(fdn::rawValue(node.screenType)));
    m_viewModelCache.remove(node.identifier);
    return std::make_unique<OnboardingNodeView>(QString(), node.identifier, nullptr, std::function<void()>{});
}

QCoro::Task<void> OnboardingNodeViewBuilder::prefetchVoiceAvatars()
{
    co_return;
}

} // namespace OnboardingFlow
