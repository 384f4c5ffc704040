#pragma once
// The telemetry span of each dictation session and the session's core-loop timings: how many
// effects ran and for how long, how many phase changes and which was slowest. The timings become
// attributes of the span when the session ends; effects of 200 ms or more are also reported one by
// one. Main thread.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/clock.h"

#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

namespace vorela {

class DictationSpanTracker final : public DictationSpanTracking, public DictationPhaseTransitionTracking
{
public:
    // No slow-effect events without `appObservability`.
    explicit DictationSpanTracker(std::shared_ptr<AppTelemetry> appObservability,
                                  const fdn::Clock& clock = fdn::defaultClock());

    void recordPhaseTransition(const SessionPhase& from, const SessionPhase& to, fdn::Duration dwell) override;
    void recordEffect(const SessionEffect& effect, fdn::Duration elapsed) override;
    // Ends the session's open span once, with the outcome (the session's override first) and the
    // timings; without an open span only the timings are dropped.
    void finishSpan(const std::shared_ptr<ActiveDictationSession>& session, DictationIdleContext terminal,
                    DictationActivationMode mode, QString engineName,
                    std::optional<AudioRecordingKit::AudioInputDevice> device) override;

    // "idle", "starting", "recording", "holdStopPending", "stopping", "cancelled", "cleaningUp".
    static QString phaseLabel(const SessionPhase& phase);
    static TelemetrySpanOutcome outcomeOf(const DictationIdleContext& terminal);

private:
    struct SessionMetrics
    {
        qint64 effectCount = 0;
        qint64 effectTotalMs = 0;
        QString slowestEffectName;
        qint64 slowestEffectMs = 0;
        qint64 phaseTransitionCount = 0;
        QString slowestPhaseTransition;
        qint64 slowestPhaseTransitionMs = 0;
    };

    std::shared_ptr<AppTelemetry> m_appObservability;
    const fdn::Clock& m_clock;
    std::unordered_map<SessionID, SessionMetrics> m_sessionMetrics;
};

} // namespace vorela
