#pragma once
// Turns an accepted start into a live session in one step without suspending: the session
// record becomes the active session, the result processor and the runtime are made, the runtime
// is registered and the session span "dictation.session" opens. Here the event callback that
// carries every runtime event back to the core loop is made. Main thread.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

namespace vorela {

class BuildRuntimeExecutor final : public EffectExecuting
{
public:
    // `stateProvider` outlives the executor.
    explicit BuildRuntimeExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    void buildRuntime(const SessionEffect::BuildRuntime& build);

    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
