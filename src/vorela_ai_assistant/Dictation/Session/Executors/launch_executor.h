#pragma once
// Carries out launch and abortLaunch. A launch runs in a cancellable task kept by the session's
// runtime: it waits, within a budget, for the previous session's clean-up, then hands the
// runtime a launch context whose callbacks reach back into the orchestrator and the runtime.
// abortLaunch only cancels that task. Main thread.

#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/launch_records.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace vorela {

class LaunchExecutor final : public EffectExecuting
{
public:
    // The most a new dictation waits for the previous session's clean-up.
    static constexpr fdn::Duration drainBudget = std::chrono::seconds(3);

    // `stateProvider` outlives the executor (the orchestrator owns both); so does `clock`.
    explicit LaunchExecutor(OrchestratorStateProviding& stateProvider, fdn::Clock& clock = fdn::defaultClock());
    ~LaunchExecutor() override;

    // launch returns once its task has ended; abortLaunch at once.
    QCoro::Task<void> execute(SessionEffect effect) override;

private:
    QCoro::Task<void> launch(SessionID id);
    void abortLaunch(const SessionID& id);
    QCoro::Task<void> drainPreviousSession(std::shared_ptr<DictationStartupTrace> trace);
    LaunchExecutionContext makeContext(const std::shared_ptr<SessionRuntime>& runtime,
                                       std::shared_ptr<DictationStartupTrace> trace, std::stop_token launchToken);

    OrchestratorStateProviding& m_stateProvider;
    fdn::Clock& m_clock;
    // Tasks that outlive a call check it before they touch the executor.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    const fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.LaunchExecutor")};
};

// Ends when `prerollTask` has ended or `launchToken` fires, whichever is first; never cancels the
// preroll.
QCoro::Task<void> joinPreroll(fdn::AnyTask prerollTask, std::stop_token launchToken);

} // namespace vorela
