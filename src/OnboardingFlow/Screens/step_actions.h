#pragma once
// What the plain buttons of several screens do: one "button clicked" event, then the node
// finishes with no override and no answers.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/flow_session_state.h"

#include <QString>

#include <functional>

namespace OnboardingFlow {

void finishAfterButton(const OnboardingAnalyticsContext& analytics,
                       const std::function<void(NodeFinishResult)>& onFinish, const QString& buttonName);

} // namespace OnboardingFlow
