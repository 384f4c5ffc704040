#pragma once
// Starts a launched session's stream observer on the manager the launch made. Main thread.

#include "Dictation/Session/Executors/effect_executing.h"

namespace vorela {

class OrchestratorStateProviding;

class ObserveStreamsExecutor final : public EffectExecuting
{
public:
    // The orchestrator outlives its executors.
    explicit ObserveStreamsExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

    // observeStreams only; a session without a runtime or a manager starts nothing. Sends no event.
    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
