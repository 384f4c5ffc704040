#pragma once
// The screen that compares typing with speaking: a headline, two bars that grow to a quarter and
// to the full width, a caption, then Continue, each on a fixed timeline from the moment the
// screen is shown. The timeline runs here, on a clock, so the view only animates what it reads.
// Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace OnboardingFlow {

class OnboardingVoiceSpeedComparisonNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showHeadline READ showHeadline NOTIFY timelineChanged)
    Q_PROPERTY(bool showBars READ showBars NOTIFY timelineChanged)
    Q_PROPERTY(double fill READ fill NOTIFY timelineChanged)
    Q_PROPERTY(bool showCaption READ showCaption NOTIFY timelineChanged)
    Q_PROPERTY(bool showNext READ showNext NOTIFY timelineChanged)
    Q_PROPERTY(double typingFraction READ typingFraction CONSTANT)
    Q_PROPERTY(double speakingFraction READ speakingFraction CONSTANT)
    Q_PROPERTY(double barMaxWidth READ barMaxWidth CONSTANT)

public:
    static constexpr std::chrono::milliseconds headlineWait{1100};
    static constexpr std::chrono::milliseconds barsWait{2000};
    static constexpr std::chrono::milliseconds captionWait{900};

    // `clock`: the default clock when null.
    OnboardingVoiceSpeedComparisonNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                                OnboardingAnalyticsContext analytics, fdn::Clock* clock = nullptr,
                                                QObject* parent = nullptr);
    ~OnboardingVoiceSpeedComparisonNodeViewModel() override;

    bool showHeadline() const { return m_showHeadline; }
    bool showBars() const { return m_showBars; }
    double fill() const { return m_fill; }
    bool showCaption() const { return m_showCaption; }
    bool showNext() const { return m_showNext; }
    double typingFraction() const { return 0.25; }
    double speakingFraction() const { return 1.0; }
    double barMaxWidth() const { return 760; }

    // Shown: everything hidden, then the timeline from its start.
    Q_INVOKABLE void viewAppeared();
    // Hidden mid-way: the rest of the timeline at once.
    Q_INVOKABLE void viewDisappeared();
    // Continue; does nothing before the button is shown.
    Q_INVOKABLE void continueTapped();

Q_SIGNALS:
    void timelineChanged();

private:
    void reach(int stage);

    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    fdn::Clock* m_clock;
    bool m_showHeadline = false;
    bool m_showBars = false;
    double m_fill = 0;
    bool m_showCaption = false;
    bool m_showNext = false;
    fdn::TaskSlot m_timeline;
};

} // namespace OnboardingFlow
