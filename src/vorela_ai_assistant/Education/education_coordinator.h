#pragma once

// The step machine of one guided first dictation: from the pill's spotlight through the
// suggestions to the closing card, moved by taps, Esc, each step's timer and dictation, with the
// pill held in education mode (and always shown) for the length of the run.

#include "Education/education_analytics.h"
#include "Education/education_monitors.h"
#include "Education/education_steps.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class PillEducationControlProtocol;

// Main thread.
class EducationCoordinator final : public std::enable_shared_from_this<EducationCoordinator>
{
public:
    enum class EducationEvent { xTapped, escPressed, timeoutFired, dictationStarted, dictationFinished };

    // The step's timer; none for `dictationWait` and `finished`.
    static std::optional<std::chrono::seconds> timeout(EducationStep step);
    // The step `event` leads to from `step`; none when it is ignored.
    static std::optional<EducationStep> transition(EducationStep step, EducationEvent event);

    EducationCoordinator(std::shared_ptr<PillEducationControlProtocol> pill,
                         std::shared_ptr<EducationDictationMonitorProtocol> dictationMonitor,
                         std::shared_ptr<EducationAnalyticsTracking> tracker, fdn::Clock* clock = nullptr);
    ~EducationCoordinator();

    // Once per coordinator: a second call answers a finished stream and starts nothing.
    fdn::AsyncStream<EducationStep> start();
    // Dropped outside a run.
    void send(EducationEvent event);
    // Ends a run from outside, reporting it cancelled unless it had finished.
    void stop();

    EducationStep currentStep() const { return m_currentStep; }
    bool isRunning() const { return m_eventContinuation.has_value(); }

    // Called once when a run ends by itself.
    std::function<void()> onFinished;

private:
    QCoro::Task<void> run(std::stop_token token);
    void enter(EducationStep step);
    void startTimer(EducationStep step);
    void reportTransition(EducationStep from, EducationEvent event, EducationStep to);
    void leaveEducationMode();
    void cleanUp(bool cancelled);

    std::shared_ptr<PillEducationControlProtocol> m_pill;
    std::shared_ptr<EducationDictationMonitorProtocol> m_dictationMonitor;
    std::shared_ptr<EducationAnalyticsTracking> m_tracker;
    fdn::Clock& m_clock;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.EducationCoordinator")};
    EducationStep m_currentStep = EducationStep::pillHighlight;
    std::optional<fdn::StreamContinuation<EducationStep>> m_stepContinuation;
    std::optional<fdn::StreamContinuation<EducationEvent>> m_eventContinuation;
    fdn::TaskHandle<void> m_runTask;
    fdn::TaskHandle<void> m_timer;
    fdn::TaskHandle<void> m_forwarder;
    bool m_cleanedUp = false;
};

QString educationEventName(EducationCoordinator::EducationEvent event);

} // namespace vorela
