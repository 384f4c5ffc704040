#pragma once
// Stops the live capture of a session whose cancellation can still be undone, without ending
// the session, and gives back the playback the dictation paused. Main thread.

#include "Dictation/Session/Executors/dictation_playback_resumer.h"
#include "Dictation/Session/Executors/effect_executing.h"

#include "Foundation/log.h"

#include <memory>

namespace vorela {

class OrchestratorStateProviding;

class SuspendRecordingExecutor final : public EffectExecuting
{
public:
    // The orchestrator outlives its executors; its output ducking is taken now.
    explicit SuspendRecordingExecutor(OrchestratorStateProviding& stateProvider);

    // suspendRecording runs runSuspendRecording; resumeStopFromSuspend and every other effect
    // change nothing.
    QCoro::Task<void> execute(SessionEffect effect) override;
    // Never fails and sends no event; a failed suspension of the manager is logged.
    QCoro::Task<void> runSuspendRecording(SessionID id);

private:
    OrchestratorStateProviding& m_stateProvider;
    const fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.SuspendRecordingExecutor")};
    const DictationPlaybackResumer m_playbackResumer;
};

} // namespace vorela
