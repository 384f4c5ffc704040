#include "Dictation/Session/Executors/abort_stop_executor.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Session/Executors/stop_controller.h"
#include "Dictation/Session/Executors/stop_road_p.h"
#include "Dictation/Session/Executors/bounded_waits.h"
#include "Foundation/log.h"

namespace vorela {

AbortStopExecutor::AbortStopExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

QCoro::Task<void> AbortStopExecutor::execute(SessionEffect effect)
{
    const auto* abort = effect.as<SessionEffect::AbortStop>();
    if (!abort)
        co_return;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(m_stateProvider, abort->id);
    if (!runtime)
        co_return;
    // Before the cancellation, so a commit resuming from it already sees the abort.
    runtime->stopController().setAborted(true);
    runtime->stopController().cancelWatchdog();
    const std::shared_ptr<DictationSessionManaging> manager = runtime->manager();
    if (!manager)
        co_return;
    const fdn::TaskHandle<void> cancellation = fdn::spawn(
        fdn::mainExecutor(), [manager]() -> QCoro::Task<void> { co_await manager->cancelSession(); });
    const bool inTime = co_await withBoundedDrain(cancellation, cancelSessionBudget, m_stateProvider.clock());
    if (!inTime)
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.AbortStopExecutor"))
            .warning(QStringLiteral("cancelSession did not end within 5 seconds; the abort goes on without it"));
}

} // namespace vorela
