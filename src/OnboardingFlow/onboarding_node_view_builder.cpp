#include "OnboardingFlow/onboarding_node_view_builder.h"

#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/welcome_step.h"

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

} // namespace

OnboardingNodeViewBuilder::OnboardingNodeViewBuilder(Services services) : m_services(std::move(services)) {}

OnboardingNodeViewBuilder::~OnboardingNodeViewBuilder() = default;

std::unique_ptr<OnboardingNodeView> OnboardingNodeViewBuilder::makeNodeView(
    const ScreenNode& node, std::function<void(NodeFinishResult)> onFinish, std::function<void()> onBack,
    const UserPersonalizationModel& personalization, bool hasPreviouslyCompleted)
{
    Q_UNUSED(hasPreviouslyCompleted);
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
    case ScreenNodeType::permissions: {
        if (!holds<OnboardingPermissionsNodeViewModel>(cached)) {
            OnboardingPermissionsNodeViewModel::Inputs inputs;
            inputs.selectedUseCases = personalization.selectedUseCases;
            inputs.onFinish = std::move(onFinish);
            inputs.analytics = analytics;
            inputs.accessibilityPermitting = m_services.accessibilityPermitting;
            inputs.onRequestRelaunch = m_services.onRequestRelaunch;
            inputs.services = m_services.permissionsServices;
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
