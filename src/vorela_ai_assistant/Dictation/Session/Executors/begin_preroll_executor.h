#pragma once
// Carries out beginPreroll: the microphone starts filling the recorder's preroll buffer before
// recording proper, and its level is mirrored into the state the pill shows. Both run in tasks
// kept by the orchestrator under the session id, so the recorder lane is free at once.
// Main thread.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

namespace vorela {

class BeginPrerollExecutor final : public EffectExecuting
{
public:
    // `stateProvider` outlives the executor (the orchestrator owns both).
    explicit BeginPrerollExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

    // Returns before the preroll has started; both tasks are stored by then.
    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
