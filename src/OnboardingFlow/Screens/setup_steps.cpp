#include "OnboardingFlow/Screens/setup_steps.h"

#include "OnboardingFlow/Screens/step_actions.h"

#include "Foundation/executor.h"

#include <QPointer>

#include <utility>

namespace OnboardingFlow {

OnboardingSetupCompleteNodeViewModel::OnboardingSetupCompleteNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics, QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
{
}

void OnboardingSetupCompleteNodeViewModel::finish()
{
    finishAfterButton(m_analytics, m_onFinish, QStringLiteral("finish"));
}

OnboardingSetupVoiceTypingNodeViewModel::OnboardingSetupVoiceTypingNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics, fdn::Clock* clock,
    QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_clock(clock ? clock : &fdn::defaultClock())
{
}

OnboardingSetupVoiceTypingNodeViewModel::~OnboardingSetupVoiceTypingNodeViewModel() = default;

void OnboardingSetupVoiceTypingNodeViewModel::viewAppeared()
{
    m_autoAdvance.replace(fdn::mainExecutor(),
                          [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                              try {
                                  co_await clock->sleepContinuous(autoAdvanceDelay, token);
                              } catch (const fdn::CancellationError&) {
                              }
                              if (token.stop_requested() || !self)
                                  co_return;
                              finishAfterButton(self->m_analytics, self->m_onFinish, QStringLiteral("continue"));
                          });
}

void OnboardingSetupVoiceTypingNodeViewModel::viewDisappeared()
{
    m_autoAdvance.cancel();
}

} // namespace OnboardingFlow
