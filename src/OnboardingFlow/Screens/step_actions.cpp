#include "OnboardingFlow/Screens/step_actions.h"

namespace OnboardingFlow {

void finishAfterButton(const OnboardingAnalyticsContext& analytics,
                       const std::function<void(NodeFinishResult)>& onFinish, const QString& buttonName)
{
    analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked, {{QStringLiteral("button_name"), buttonName}});
    if (onFinish)
        onFinish(NodeFinishResult{});
}

} // namespace OnboardingFlow
