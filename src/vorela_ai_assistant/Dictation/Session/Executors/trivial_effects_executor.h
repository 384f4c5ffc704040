#pragma once
// The small session effects that are one synchronous step: session timers, settling a hold
// release, the stop and error cues, arming edit capture after an insertion and releasing the
// recorder. It never reports back to the core loop. Main thread.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

namespace vorela {

class TrivialEffectsExecutor final : public EffectExecuting
{
public:
    // `stateProvider` outlives the executor.
    explicit TrivialEffectsExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    void armEditCapture(const SessionEffect::ArmEditCapture& arm);
    void releaseRecorder(const SessionID& id);

    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
