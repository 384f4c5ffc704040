#include "Dictation/Session/Executors/observe_streams_executor.h"

#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/session_stream_observer.h"

namespace vorela {

QCoro::Task<void> ObserveStreamsExecutor::execute(SessionEffect effect)
{
    const auto* observe = effect.as<SessionEffect::ObserveStreams>();
    if (!observe)
        co_return;
    const auto& runtimes = m_stateProvider.runtimes();
    const auto found = runtimes.find(observe->id);
    if (found == runtimes.end() || !found->second)
        co_return;
    const std::shared_ptr<SessionRuntime>& runtime = found->second;
    if (const auto& manager = runtime->manager())
        runtime->observer().start(manager);
}

} // namespace vorela
