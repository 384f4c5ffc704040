#pragma once
// Arms and disarms the stop watchdog of a session. When it fires it first rescues the partial
// transcript onto the pasteboard, then reports the wedged stop.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

namespace vorela {

class ArmWatchdogExecutor final : public EffectExecuting
{
public:
    explicit ArmWatchdogExecutor(OrchestratorStateProviding& stateProvider);

    // armWatchdog and disarmWatchdog only.
    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    OrchestratorStateProviding& m_stateProvider;
};

} // namespace vorela
