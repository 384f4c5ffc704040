#pragma once
// The last effect of every dictation session: dismantles its runtime, finishes its telemetry,
// gives back what the dictation paused, releases whoever waits for the session's end, reports
// teardownComplete, and leaves the manager's cancellation to a clean-up task that the next
// launch waits for. Main thread; it never suspends, so the rest of the program sees it as one
// change.

#include "Dictation/Session/Executors/dictation_playback_resumer.h"
#include "Dictation/Session/Executors/effect_executing.h"

#include "AudioRecordingKit/audio_input_device.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace vorela {

class OrchestratorStateProviding;

// What the device warm-up report of a start-up that never reached recording carries.
struct AbortedStartupReport
{
    std::optional<QUuid> sessionId;
    std::optional<AudioRecordingKit::AudioInputDevice> device;
    std::optional<double> prerollMilliseconds;
    std::optional<double> idleGapSeconds;
};

class TeardownExecutor final : public EffectExecuting
{
public:
    // How long after the teardown the session log is finalized.
    static constexpr fdn::Duration logFinalizeDelay = std::chrono::milliseconds(100);

    // The orchestrator outlives its executors and the tasks a teardown leaves; its output
    // ducking is taken now, its clock times the teardown and the finalize delay.
    explicit TeardownExecutor(OrchestratorStateProviding& stateProvider);

    // teardown only; never fails and writes no log line.
    QCoro::Task<void> execute(SessionEffect effect) override;
    void tearDown(const SessionID& id, const DictationIdleContext& terminal);

    // The values of the aborted start-up report, from the trace kept by the teardown.
    static AbortedStartupReport abortedStartupReport(const ActiveDictationSession& session,
                                                     const DictationStartupTrace& trace,
                                                     std::optional<AudioRecordingKit::AudioInputDevice> device);

private:
    void reportAbortedStartup(AbortedStartupReport report);

    OrchestratorStateProviding& m_stateProvider;
    const fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.TeardownExecutor")};
    const DictationPlaybackResumer m_playbackResumer;
};

} // namespace vorela
