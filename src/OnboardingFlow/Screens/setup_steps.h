#pragma once
// The set-up complete screen (its finish button ends the node) and the passing voice-typing
// set-up screen, which moves on by itself two seconds after it came on screen. Main thread.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/flow_session_state.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace OnboardingFlow {

class OnboardingSetupCompleteNodeViewModel final : public QObject
{
    Q_OBJECT

public:
    OnboardingSetupCompleteNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                         OnboardingAnalyticsContext analytics, QObject* parent = nullptr);

    Q_INVOKABLE void finish();

private:
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
};

class OnboardingSetupVoiceTypingNodeViewModel final : public QObject
{
    Q_OBJECT

public:
    // On the continuous clock.
    static constexpr std::chrono::seconds autoAdvanceDelay{2};

    // `clock`: the default clock when null.
    OnboardingSetupVoiceTypingNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                            OnboardingAnalyticsContext analytics, fdn::Clock* clock = nullptr,
                                            QObject* parent = nullptr);
    ~OnboardingSetupVoiceTypingNodeViewModel() override;

    // The view came on screen: a new full wait, then the node finishes.
    Q_INVOKABLE void viewAppeared();
    // The view left the screen: the wait ends without effect.
    Q_INVOKABLE void viewDisappeared();

private:
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    fdn::Clock* m_clock;
    fdn::TaskSlot m_autoAdvance;
};

} // namespace OnboardingFlow
