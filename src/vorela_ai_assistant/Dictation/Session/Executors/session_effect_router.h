#pragma once
// Which executor carries out which session effect, the executors themselves (each made on first
// use and kept), and the core loop's effect runner: every effect the lanes hand down comes here,
// is timed on the continuous clock and reported to the span tracker. Main thread.

#include "Dictation/Session/Loop/session_core_loop.h"
#include "Dictation/Session/Executors/effect_executing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"

#include <array>
#include <functional>
#include <memory>

namespace vorela {

enum class SessionExecutorKind {
    beginPreroll,
    buildRuntime,
    launch,
    observeStreams,
    commitStop,
    abortStop,
    armWatchdog,
    suspendRecording,
    teardown,
    trivialEffects
};
inline constexpr std::size_t sessionExecutorKindCount = 10;

// The routing table: a pure selection by the effect's case.
SessionExecutorKind executorKindFor(const SessionEffect& effect);

class SessionEffectRouter final : public SessionEffectRunning
{
public:
    using Maker = std::function<std::unique_ptr<EffectExecuting>(OrchestratorStateProviding&)>;
    using Makers = std::array<Maker, sessionExecutorKindCount>;

    // The ten executors of this folder, each over the orchestrator.
    static Makers standardMakers();

    // `stateProvider` owns the router; the router reaches it weakly while running an effect, as
    // the lanes may hold the router a little longer.
    explicit SessionEffectRouter(OrchestratorStateProviding& stateProvider, Makers makers = standardMakers());
    ~SessionEffectRouter() override;
    SessionEffectRouter(const SessionEffectRouter&) = delete;
    SessionEffectRouter& operator=(const SessionEffectRouter&) = delete;

    // Made with the orchestrator as its state provider on first use; the same one afterwards.
    EffectExecuting& executor(const SessionEffect& effect);
    bool hasExecutor(SessionExecutorKind kind) const;

    // An effect arriving once the orchestrator is gone is dropped and no executor is made. While
    // an effect runs, the orchestrator is kept, since the executors reach it without owning it.
    QCoro::Task<void> runEffect(SessionEffect effect) override;

private:
    OrchestratorStateProviding& m_stateProvider;
    const std::weak_ptr<OrchestratorStateProviding> m_weakStateProvider;
    Makers m_makers;
    std::array<std::unique_ptr<EffectExecuting>, sessionExecutorKindCount> m_executors;
};

} // namespace vorela
