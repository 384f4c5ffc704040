#include "Dictation/Session/Executors/session_effect_router.h"

#include "DictationSession/dictation_startup_trace.h"

namespace vorela {

namespace {

template<typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template<typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

using E = SessionEffect;
using K = SessionExecutorKind;

} // namespace

SessionExecutorKind executorKindFor(const SessionEffect& effect)
{
    return std::visit(
        Overloaded{
            [](const E::BeginPreroll&) {
        return K::beginPreroll;
            },
            [](const E::BuildRuntime&) {
        return K::buildRuntime;
        },
        [](const E::Launch&) { return K::launch; }, [](const E::AbortLaunch&) { return K::launch; },
        [](const E::ObserveStreams&) { return K::observeStreams; }, [](const E::CommitStop&) { return K::commitStop; },
        [](const E::TrackCancelled&) { return K::commitStop; }, [](const E::AbortStop&) { return K::abortStop; },
        [](const E::ArmWatchdog&) { return K::armWatchdog; }, [](const E::DisarmWatchdog&) { return K::armWatchdog; },
        [](const E::ArmTimer&) { return K::trivialEffects; }, [](const E::CancelTimer&) { return K::trivialEffects; },
        [](const E::SuspendRecording&) { return K::suspendRecording; },
        [](const E::ResumeStopFromSuspend&) { return K::suspendRecording; },
        [](const E::ResolveHold&) { return K::trivialEffects; }, [](const E::PlaySound&) { return K::trivialEffects; },
        [](const E::ArmEditCapture&) { return K::trivialEffects; },
        [](const E::SetLastTranscription&) { return K::trivialEffects; },
        [](const E::ReleaseRecorder&) { return K::trivialEffects; }, [](const E::Teardown&) { return K::teardown; },
    },
        effect.value());
}

SessionEffectRouter::SessionEffectRouter(OrchestratorStateProviding& stateProvider, Makers makers)
    : m_stateProvider(stateProvider)
    , m_weakStateProvider(stateProvider.weakStateProvider())
    , m_makers(std::move(makers))
{
}

SessionEffectRouter::~SessionEffectRouter() = default;

EffectExecuting& SessionEffectRouter::executor(const SessionEffect& effect)
{
    const auto index = std::size_t(executorKindFor(effect));
    std::unique_ptr<EffectExecuting>& slot = m_executors[index];
    if (!slot)
        slot = m_makers[index](m_stateProvider);
    return *slot;
}

bool SessionEffectRouter::hasExecutor(SessionExecutorKind kind) const
{
    return m_executors[std::size_t(kind)] != nullptr;
}

QCoro::Task<void> SessionEffectRouter::runEffect(SessionEffect effect)
{
    const std::shared_ptr<OrchestratorStateProviding> provider = m_weakStateProvider.lock();
    if (!provider)
        co_return;
    const ParkBenchTimer timer = ParkBenchTimer::started(QStringLiteral("effect.") + effect.name(), provider->clock());
    co_await executor(effect).execute(effect);
    if (const std::shared_ptr<DictationSpanTracking> spans = provider->spanTracker())
        spans->recordEffect(effect, timer.elapsed(provider->clock()));
}

} // namespace vorela
