#include "OnboardingFlow/Screens/cross_applications_step.h"

#include "OnboardingFlow/Screens/step_actions.h"

#include <utility>

namespace OnboardingFlow {

OnboardingCrossApplicationsNodeViewModel::OnboardingCrossApplicationsNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics, QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
{
}

void OnboardingCrossApplicationsNodeViewModel::continueToNextStep()
{
    finishAfterButton(m_analytics, m_onFinish, QStringLiteral("continue"));
}

} // namespace OnboardingFlow
