#include "Dictation/Session/Executors/abort_stop_executor.h"
#include "Dictation/Session/Executors/arm_watchdog_executor.h"
#include "Dictation/Session/Executors/begin_preroll_executor.h"
#include "Dictation/Session/Executors/build_runtime_executor.h"
#include "Dictation/Session/Executors/commit_stop_executor.h"
#include "Dictation/Session/Executors/launch_executor.h"
#include "Dictation/Session/Executors/observe_streams_executor.h"
#include "Dictation/Session/Executors/session_effect_router.h"
#include "Dictation/Session/Executors/suspend_recording_executor.h"
#include "Dictation/Session/Executors/teardown_executor.h"
#include "Dictation/Session/Executors/trivial_effects_executor.h"

namespace vorela {

namespace {

template<typename Executor>
SessionEffectRouter::Maker makerOf()
{
    return [](OrchestratorStateProviding& provider) -> std::unique_ptr<EffectExecuting> {
        return std::make_unique<Executor>(provider);
    };
}

} // namespace

SessionEffectRouter::Makers SessionEffectRouter::standardMakers()
{
    Makers makers;
    makers[std::size_t(SessionExecutorKind::beginPreroll)] = makerOf<BeginPrerollExecutor>();
    makers[std::size_t(SessionExecutorKind::buildRuntime)] = makerOf<BuildRuntimeExecutor>();
    // The launch's budgets run on the orchestrator's clock.
    makers[std::size_t(SessionExecutorKind::launch)] =
        [](OrchestratorStateProviding& provider) -> std::unique_ptr<EffectExecuting> {
        return std::make_unique<LaunchExecutor>(provider, provider.clock());
    };
    makers[std::size_t(SessionExecutorKind::observeStreams)] = makerOf<ObserveStreamsExecutor>();
    makers[std::size_t(SessionExecutorKind::commitStop)] = makerOf<CommitStopExecutor>();
    makers[std::size_t(SessionExecutorKind::abortStop)] = makerOf<AbortStopExecutor>();
    makers[std::size_t(SessionExecutorKind::armWatchdog)] = makerOf<ArmWatchdogExecutor>();
    makers[std::size_t(SessionExecutorKind::suspendRecording)] = makerOf<SuspendRecordingExecutor>();
    makers[std::size_t(SessionExecutorKind::teardown)] = makerOf<TeardownExecutor>();
    makers[std::size_t(SessionExecutorKind::trivialEffects)] = makerOf<TrivialEffectsExecutor>();
    return makers;
}

} // namespace vorela
