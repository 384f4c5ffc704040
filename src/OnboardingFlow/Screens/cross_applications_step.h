#pragma once
// The screen about working across applications: its continue button finishes the node. Main thread.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/flow_session_state.h"

#include <QObject>

#include <functional>

namespace OnboardingFlow {

class OnboardingCrossApplicationsNodeViewModel final : public QObject
{
    Q_OBJECT

public:
    OnboardingCrossApplicationsNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                             OnboardingAnalyticsContext analytics, QObject* parent = nullptr);

    Q_INVOKABLE void continueToNextStep();

private:
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
};

} // namespace OnboardingFlow
