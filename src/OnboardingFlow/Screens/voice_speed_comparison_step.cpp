#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"

#include "OnboardingFlow/Screens/step_actions.h"

#include "Foundation/executor.h"

#include <QPointer>

#include <utility>

namespace OnboardingFlow {

OnboardingVoiceSpeedComparisonNodeViewModel::OnboardingVoiceSpeedComparisonNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics, fdn::Clock* clock,
    QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_clock(clock ? clock : &fdn::defaultClock())
{
}

OnboardingVoiceSpeedComparisonNodeViewModel::~OnboardingVoiceSpeedComparisonNodeViewModel() = default;

// Stage 0 hides everything; 1 the headline; 2 the bars, grown; 3 the caption; 4 Continue.
void OnboardingVoiceSpeedComparisonNodeViewModel::reach(int stage)
{
    const bool headline = stage >= 1;
    const bool bars = stage >= 2;
    const double fill = bars ? 1.0 : 0.0;
    const bool caption = stage >= 3;
    const bool next = stage >= 4;
    if (headline == m_showHeadline && bars == m_showBars && fill == m_fill && caption == m_showCaption
        && next == m_showNext)
        return;
    m_showHeadline = headline;
    m_showBars = bars;
    m_fill = fill;
    m_showCaption = caption;
    m_showNext = next;
    Q_EMIT timelineChanged();
}

void OnboardingVoiceSpeedComparisonNodeViewModel::viewAppeared()
{
    reach(0);
    m_timeline.replace(fdn::mainExecutor(),
                       [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                           const std::chrono::milliseconds waits[] = {headlineWait, barsWait, captionWait};
                           if (self)
                               self->reach(1);
                           for (int stage = 2; stage <= 4; ++stage) {
                               if (!token.stop_requested()) {
                                   try {
                                       co_await clock->sleep(waits[stage - 2], token);
                                   } catch (const fdn::CancellationError&) {
                                   }
                               }
                               if (!self)
                                   co_return;
                               self->reach(stage);
                           }
                       });
}

void OnboardingVoiceSpeedComparisonNodeViewModel::viewDisappeared()
{
    m_timeline.cancel();
    reach(4);
}

void OnboardingVoiceSpeedComparisonNodeViewModel::continueTapped()
{
    if (!m_showNext)
        return;
    finishAfterButton(m_analytics, m_onFinish, QStringLiteral("continue"));
}

} // namespace OnboardingFlow
