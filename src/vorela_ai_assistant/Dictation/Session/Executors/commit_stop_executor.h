#pragma once
// Carries out commitStop: readies the session's stop controller (its result processor, the stop
// latencies and method on the session span, the stop's tracking) and hands it the context
// through which it reaches back into the orchestrator, the session record and edit capture.
// Also records a cancelled session (trackCancelled).

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/stop_controller.h"

#include <memory>

namespace vorela {

class SessionRuntime;

// The idle context a stop of `context` ends in.
DictationIdleContext terminalIdleContext(StopContext context);

class CommitStopExecutor final : public EffectExecuting
{
public:
    explicit CommitStopExecutor(OrchestratorStateProviding& stateProvider);

    // commitStop and trackCancelled only.
    QCoro::Task<void> execute(SessionEffect effect) override;

    // The context of one commit of `runtime`'s session; its callbacks hold the orchestrator and
    // the session record weakly.
    StopExecutionContext makeStopExecutionContext(const std::shared_ptr<SessionRuntime>& runtime);

private:
    QCoro::Task<void> commit(SessionEffect::CommitStop effect);

    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
