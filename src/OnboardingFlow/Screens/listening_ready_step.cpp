#include "OnboardingFlow/Screens/listening_ready_step.h"

#include <utility>

namespace OnboardingFlow {

OnboardingListeningReadyNodeViewModel::OnboardingListeningReadyNodeViewModel(
    OnboardingAnalyticsContext analytics, std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : QObject(parent)
    , m_analytics(std::move(analytics))
    , m_onFinish(std::move(onFinish))
{
}

void OnboardingListeningReadyNodeViewModel::completeStep()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), QStringLiteral("listening_ready_continue")}});
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

} // namespace OnboardingFlow
