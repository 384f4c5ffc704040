#pragma once
// The short screen after the read-aloud practice: Next reports the result and finishes the
// node, every time it is pressed (the engine ignores a finish that comes too late). Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"

#include <QObject>

#include <functional>

namespace OnboardingFlow {

class OnboardingListeningReadyNodeViewModel final : public QObject
{
    Q_OBJECT

public:
    OnboardingListeningReadyNodeViewModel(OnboardingAnalyticsContext analytics,
                                          std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);

    Q_INVOKABLE void completeStep();

private:
    OnboardingAnalyticsContext m_analytics;
    std::function<void(NodeFinishResult)> m_onFinish;
};

} // namespace OnboardingFlow
