#include "Dictation/Session/Executors/launch_executor.h"

#include "Dictation/Session/Executors/bounded_waits.h"
#include "Dictation/Session/Executors/session_runtime.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <functional>
#include <optional>

namespace vorela {

namespace {

bool isStartingOrRecording(const SessionPhase& phase, const SessionID& id)
{
    if (const auto* starting = phase.as<SessionPhase::StartupPhase>())
        return starting->sessionID == id;
    if (const auto* recording = phase.as<SessionPhase::ActivePhase>())
        return recording->sessionID == id;
    return false;
}

} // namespace

QCoro::Task<void> joinPreroll(fdn::AnyTask prerollTask, std::stop_token launchToken)
{
    if (prerollTask.isFinished() || launchToken.stop_requested())
        co_return;
    fdn::OneShot<bool> ended;
    prerollTask.onFinished([ended] { ended.resolve(true); });
    std::stop_callback onCancel(launchToken, [ended] { ended.resolve(false); });
    co_await ended.wait();
}

LaunchExecutor::LaunchExecutor(OrchestratorStateProviding& stateProvider, fdn::Clock& clock)
    : m_stateProvider(stateProvider)
    , m_clock(clock)
{
}

LaunchExecutor::~LaunchExecutor()
{
    *m_alive = false;
}

QCoro::Task<void> LaunchExecutor::execute(SessionEffect effect)
{
    if (const auto* launchEffect = effect.as<SessionEffect::Launch>()) {
        const SessionID id = launchEffect->id;
        co_await launch(id);
    } else if (const auto* abort = effect.as<SessionEffect::AbortLaunch>()) {
        abortLaunch(abort->id);
    }
}

void LaunchExecutor::abortLaunch(const SessionID& id)
{
    const SessionRuntimes& runtimes = m_stateProvider.runtimes();
    const auto found = runtimes.find(id);
    if (found == runtimes.end())
        return;
    // The runtime's teardown clears the field.
    if (const auto& task = found->second->launchTask())
        task->cancel();
}

QCoro::Task<void> LaunchExecutor::launch(SessionID id)
{
    const SessionRuntimes& runtimes = m_stateProvider.runtimes();
    const auto found = runtimes.find(id);
    if (found == runtimes.end()) {
        m_stateProvider.coreLoop().send(SessionEvent::RuntimeMissing{id});
        co_return;
    }
    const std::shared_ptr<SessionRuntime> runtime = found->second;
    const std::weak_ptr<bool> alive = m_alive;
    auto task = fdn::spawn(fdn::mainExecutor(), [this, alive, runtime](std::stop_token token) -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        const std::shared_ptr<DictationStartupTrace> trace = m_stateProvider.startupTrace();
        co_await drainPreviousSession(trace);
        if (alive.expired())
            co_return;
        LaunchExecutionContext context = makeContext(runtime, trace, token);
        co_await runtime->launch(std::move(context), token);
    });
    if (runtime->launchTask())
        runtime->launchTask()->cancel();
    runtime->launchTask() = task;
    co_await task.finished();
}

QCoro::Task<void> LaunchExecutor::drainPreviousSession(std::shared_ptr<DictationStartupTrace> trace)
{
    const std::optional<fdn::TaskHandle<void>> drain = m_stateProvider.previousSessionDrain();
    if (!drain)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    if (trace)
        trace->beginSpan(QStringLiteral("coordinator.prevSessionCleanupWait"));
    const bool finished = co_await withBoundedDrain(*drain, drainBudget, m_clock);
    if (trace)
        trace->endSpan(QStringLiteral("coordinator.prevSessionCleanupWait"));
    if (alive.expired())
        co_return;
    m_stateProvider.previousSessionDrain().reset();
    if (!finished) {
        m_logger.warning(QStringLiteral("Previous session drain exceeded budget; rewarming recorder before launch."));
        if (const auto recorder = m_stateProvider.managedRecorder())
            recorder->rewarm();
    }
}

LaunchExecutionContext LaunchExecutor::makeContext(const std::shared_ptr<SessionRuntime>& runtime,
                                                   std::shared_ptr<DictationStartupTrace> trace,
                                                   std::stop_token launchToken)
{
    const SessionID id = runtime->id();
    const std::weak_ptr<OrchestratorStateProviding> weakProvider = m_stateProvider.weakStateProvider();
    const std::weak_ptr<SessionRuntime> weakRuntime = runtime;
    const std::shared_ptr<DictationObservableState> state = m_stateProvider.dictationSessionState();

    LaunchExecutionContext context;
    context.session = runtime->session();
    context.dictationStateSnapshot = {state->activeAppName(), state->activeAppBundleId(),
                                      state->formattingContextOverride()};
    const DictationActivationMode modeAtBuild = state->activationMode();
    context.currentActivationMode = [weakProvider, modeAtBuild] {
        const auto provider = weakProvider.lock();
        return provider ? provider->dictationSessionState()->activationMode() : modeAtBuild;
    };
    context.startupTrace = std::move(trace);
    // Not a coroutine itself: the returned task must not refer to this closure's captures.
    context.prerollJoin = [weakProvider, id, launchToken] {
        fdn::AnyTask preroll;
        if (const auto provider = weakProvider.lock()) {
            const SessionTasks& tasks = provider->prerollTasks();
            if (const auto found = tasks.find(id); found != tasks.end())
                preroll = found->second;
        }
        return joinPreroll(preroll, launchToken);
    };
    context.testSessionManagerProvider = m_stateProvider.testSessionManagerProvider();
    context.testPreferredLanguageCodesObserver = m_stateProvider.testPreferredLanguageCodesObserver();
    context.shortcutTriggerDescription = m_stateProvider.shortcutTriggerDescription();
    context.onShortcutTriggerConsumed = [weakProvider] {
        if (const auto provider = weakProvider.lock())
            provider->shortcutTriggerDescription().reset();
    };
    context.yieldRecordingStateEvent = [weakProvider, id] {
        const auto provider = weakProvider.lock();
        if (!provider || !isStartingOrRecording(provider->coreLoop().phase(), id))
            return;
        DictationStateEvent event;
        event.state = DictationState::recording();
        event.snapshot = provider->makeStateEventSnapshot();
        provider->statePublisher()->stateEventBroadcaster.send(event);
    };
    context.setDebugEngineLabel = [](const QString&) {};
    context.clearStartupTrace = [weakProvider] {
        if (const auto provider = weakProvider.lock())
            provider->startupTrace().reset();
    };
    context.clearTraceCurrent = [] { DictationStartupTrace::clearCurrent(); };
    context.attachSessionManager = [weakRuntime](std::shared_ptr<DictationSessionManaging> manager) {
        if (const auto held = weakRuntime.lock())
            held->setManager(std::move(manager));
    };
    context.detachSessionManagerIfMatches = [weakRuntime](const std::shared_ptr<DictationSessionManaging>& manager) {
        const auto held = weakRuntime.lock();
        if (held && held->manager() == manager)
            held->setManager(nullptr);
    };
    return context;
}

} // namespace vorela
