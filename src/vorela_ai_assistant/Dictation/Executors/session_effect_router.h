#pragma once
// Which executor carries out which session effect, the executors themselves (each made on first
// use and kept), and the effect runner the core loop's lanes hand every effect to: it times the
// effect on the continuous clock and reports it to the span tracker. Main thread.

#include "DictationSession/session_core_loop.h"
#include "Dictation/Executors/effect_executing.h"
#include "Dictation/Executors/orchestrator_state_providing.h"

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

class SessionEffectRouter
{
public:
    using Maker = std::function<std::unique_ptr<EffectExecuting>(OrchestratorStateProviding&)>;
    using Makers = std::array<Maker, sessionExecutorKindCount>;

    // The ten executors of this folder, each over the orchestrator.
    static Makers standardMakers();

    // `stateProvider` outlives the router (it owns it).
    explicit SessionEffectRouter(OrchestratorStateProviding& stateProvider, Makers makers = standardMakers());
    ~SessionEffectRouter();
    SessionEffectRouter(const SessionEffectRouter&) = delete;
    SessionEffectRouter& operator=(const SessionEffectRouter&) = delete;

    // Made with the orchestrator as its state provider on first use; the same one afterwards.
    EffectExecuting& executor(const SessionEffect& effect);
    bool hasExecutor(SessionExecutorKind kind) const;

    // The core loop's execute callback. It holds both weakly: an effect arriving once the
    // orchestrator is gone is dropped and no executor is made. While an effect runs, the
    // orchestrator is kept, since the executors reach it without owning it.
    static EffectLaneDispatcher::Execute effectRunner(std::weak_ptr<OrchestratorStateProviding> orchestrator,
                                                      std::weak_ptr<SessionEffectRouter> router);

private:
    OrchestratorStateProviding& m_stateProvider;
    Makers m_makers;
    std::array<std::unique_ptr<EffectExecuting>, sessionExecutorKindCount> m_executors;
};

} // namespace vorela
