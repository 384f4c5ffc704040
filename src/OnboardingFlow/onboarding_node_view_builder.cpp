#include "OnboardingFlow/onboarding_node_view_builder.h"

#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"

#include "OnboardingFlow/no_op_services.h"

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

template<typename ViewModel>
bool holds(const std::shared_ptr<QObject>& object)
{
    return object && qobject_cast<ViewModel*>(object.get()) != nullptr;
}

// The host's service, or a fresh no-op one for this view model when it has none.
template<typename NoOp, typename Service>
std::shared_ptr<Service> orNoOp(const std::shared_ptr<Service>& service)
{
    return service ? service : std::make_shared<NoOp>();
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
        return viewFor(
            static_cast<OnboardingSetupVoiceTypingNodeViewModel*>(nullptr), "OnboardingSetupVoiceTypingNodeView", false,
            [&] { return makeViewModel<OnboardingSetupVoiceTypingNodeViewModel>(std::move(onFinish), analytics); });
    case ScreenNodeType::setupComplete:
        return viewFor(
            static_cast<OnboardingSetupCompleteNodeViewModel*>(nullptr), "OnboardingSetupCompleteNodeView", false,
            [&] { return makeViewModel<OnboardingSetupCompleteNodeViewModel>(std::move(onFinish), analytics); });
    case ScreenNodeType::voiceSpeedComparison:
        return viewFor(static_cast<OnboardingVoiceSpeedComparisonNodeViewModel*>(nullptr),
                       "OnboardingVoiceSpeedComparisonNodeView", false,
                       [&] {
            return makeViewModel<OnboardingVoiceSpeedComparisonNodeViewModel>(std::move(onFinish), analytics);
        });
    case ScreenNodeType::speedPicker:
        if (!holds<OnboardingSpeedPickerNodeViewModel>(cached))
            cached = makeViewModel<OnboardingSpeedPickerNodeViewModel>(
                std::move(onFinish), analytics, orNoOp<NoOpSpeedService>(m_services.speedService),
                orNoOp<NoOpVoicePreviewService>(m_services.voicePreviewService),
                orNoOp<NoOpVoiceService>(m_services.voiceService), personalization.selectedVoiceID);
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
