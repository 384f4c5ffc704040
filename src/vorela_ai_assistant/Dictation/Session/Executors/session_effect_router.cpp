#include "Dictation/Session/Executors/session_effect_router.h"

#include "DictationSession/dictation_startup_trace.h"

namespace vorela {

namespace {

using E = SessionEffect;
using K = SessionExecutorKind;

// One overload per effect, so that an effect without an executor does not compile.
struct ExecutorKindOf
{
    K operator()(const E::BeginPreroll&) const { return K::beginPreroll; }
    K operator()(const E::BuildRuntime&) const { return K::buildRuntime; }
    K operator()(const E::Launch&) const { return K::launch; }
    K operator()(const E::AbortLaunch&) const { return K::launch; }
    K operator()(const E::ObserveStreams&) const { return K::observeStreams; }
    K operator()(const E::CommitStop&) const { return K::commitStop; }
    K operator()(const E::TrackCancelled&) const { return K::commitStop; }
    K operator()(const E::AbortStop&) const { return K::abortStop; }
    K operator()(const E::ArmWatchdog&) const { return K::armWatchdog; }
    K operator()(const E::DisarmWatchdog&) const { return K::armWatchdog; }
    K operator()(const E::ArmTimer&) const { return K::trivialEffects; }
    K operator()(const E::CancelTimer&) const { return K::trivialEffects; }
    K operator()(const E::SuspendRecording&) const { return K::suspendRecording; }
    K operator()(const E::ResumeStopFromSuspend&) const { return K::suspendRecording; }
    K operator()(const E::ResolveHold&) const { return K::trivialEffects; }
    K operator()(const E::PlaySound&) const { return K::trivialEffects; }
    K operator()(const E::ArmEditCapture&) const { return K::trivialEffects; }
    K operator()(const E::SetLastTranscription&) const { return K::trivialEffects; }
    K operator()(const E::ReleaseRecorder&) const { return K::trivialEffects; }
    K operator()(const E::Teardown&) const { return K::teardown; }
};

} // namespace

SessionExecutorKind executorKindFor(const SessionEffect& effect)
{
    return std::visit(ExecutorKindOf{}, effect.value());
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
