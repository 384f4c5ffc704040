#pragma once
// Gives up a stop in progress: marks the session's stop controller aborted, disarms its watchdog
// and cancels the session's recording and speech to text. Runs at once, ahead of its lane.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Foundation/clock.h"

#include <chrono>

namespace vorela {

class AbortStopExecutor final : public EffectExecuting
{
public:
    // Longest wait for the manager's cancellation; the cancellation itself runs on.
    static constexpr fdn::Duration cancelSessionBudget = std::chrono::seconds(5);

    explicit AbortStopExecutor(OrchestratorStateProviding& stateProvider);

    // abortStop only.
    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
