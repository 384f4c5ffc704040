#include "Dictation/Session/Executors/teardown_executor.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Session/Executors/orchestrator_state_providing.h"
#include "Dictation/Session/Executors/session_launcher.h"
#include "Dictation/Session/Executors/session_runtime.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

#include <utility>

namespace vorela {
namespace {

void cancelAndRemove(SessionTasks& tasks, const SessionID& id)
{
    const auto found = tasks.find(id);
    if (found == tasks.end())
        return;
    found->second.cancel();
    tasks.erase(found);
}

QString spanEngineName(const std::shared_ptr<DictationPreferenceCache>& prefCache)
{
    if (prefCache && prefCache->engine == DictationFlow::DictationEngine::parakeetMultilingual)
        return QStringLiteral("Vorela On Device");
    return QStringLiteral("Vorela Cloud");
}

template<typename R>
void cancelAndClear(std::optional<fdn::TaskHandle<R>>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

QCoro::Task<void> finalizeAfterDelay(fdn::Clock* clock, std::shared_ptr<DictationSessionLogging> sessionLogger,
                                     std::stop_token token)
{
    try {
        co_await clock->sleep(TeardownExecutor::logFinalizeDelay, token);
    } catch (const fdn::CancellationError&) {
        // Finalized all the same.
    }
    if (sessionLogger)
        co_await sessionLogger->finalize();
}

QCoro::Task<void> cancelAfter(std::optional<fdn::TaskHandle<void>> previous,
                              std::shared_ptr<DictationSessionManaging> manager)
{
    if (previous)
        co_await previous->finished();
    // Never reported here: the cancellation's trouble stays in the manager's own log.
    auto cancelSessionCall = [&] { return manager->cancelSession(); };
    co_await fdn::attempt(cancelSessionCall);
}

} // namespace

TeardownExecutor::TeardownExecutor(OrchestratorStateProviding& stateProvider)
    : m_stateProvider(stateProvider)
    , m_playbackResumer{stateProvider.audioDucking()}
{
}

QCoro::Task<void> TeardownExecutor::execute(SessionEffect effect)
{
    if (const auto* teardown = effect.as<SessionEffect::Teardown>())
        tearDown(teardown->id, teardown->terminal);
    co_return;
}

AbortedStartupReport TeardownExecutor::abortedStartupReport(const ActiveDictationSession& session,
                                                            const DictationStartupTrace& trace,
                                                            std::optional<AudioRecordingKit::AudioInputDevice> device)
{
    AbortedStartupReport report;
    report.sessionId = session.observabilityId;
    report.device = std::move(device);
    const auto entries = trace.entries();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->label != QLatin1String("preroll.beginPreroll"))
            continue;
        if (entry->duration)
            report.prerollMilliseconds = *entry->duration * 1000;
        break;
    }
    if (session.idleGapBeforeStart)
        report.idleGapSeconds = std::chrono::duration<double>(*session.idleGapBeforeStart).count();
    return report;
}

// The start-up never reached recording: the warm-up report says how far the microphone got.
void TeardownExecutor::reportAbortedStartup(AbortedStartupReport report)
{
    OrchestratorStateProviding& orchestrator = m_stateProvider;
    SessionLauncher::reportDeviceWarmup(QStringLiteral("aborted"), report.sessionId, std::move(report.device),
                                        report.prerollMilliseconds, report.idleGapSeconds, std::nullopt,
                                        orchestrator.managedRecorder(), orchestrator.eventTracker(),
                                        orchestrator.clock());
}

void TeardownExecutor::tearDown(const SessionID& id, const DictationIdleContext& terminal)
{
    OrchestratorStateProviding& orchestrator = m_stateProvider;
    cancelAndRemove(orchestrator.prerollTasks(), id);
    cancelAndRemove(orchestrator.audioLevelTasks(), id);

    const std::shared_ptr<DictationStartupTrace> trace = std::exchange(orchestrator.startupTrace(), nullptr);
    DictationStartupTrace::clearCurrent();

    const auto state = orchestrator.dictationSessionState();
    std::shared_ptr<SessionRuntime> runtime;
    if (const auto found = orchestrator.runtimes().find(id); found != orchestrator.runtimes().end())
        runtime = found->second;

    std::shared_ptr<DictationSessionManaging> manager;
    if (runtime) {
        manager = runtime->tearDown();
        const auto eventTracker = orchestrator.eventTracker();
        const std::optional<AudioRecordingKit::AudioInputDevice> sessionDevice = eventTracker
            ? eventTracker->sessionDevice()
            : std::optional<AudioRecordingKit::AudioInputDevice>();
        if (const auto spans = orchestrator.spanTracker()) {
            spans->finishSpan(runtime->session(), terminal, state->activationMode(),
                              spanEngineName(orchestrator.prefCache()), sessionDevice);
        }
        if (runtime->session())
            m_playbackResumer.resumeIfNeeded(*runtime->session(), orchestrator.audioService());
        state->setAudioLevel(0);
        state->setIsCaptureLive(false);
        state->setIsSilent(false);
        state->setHasNoMicSignal(false);

        if (trace && runtime->session()) {
            std::optional<AudioRecordingKit::AudioInputDevice> device;
            if (manager) {
                if (const auto recording = manager->recordSession())
                    device = recording->currentDevice();
            }
            reportAbortedStartup(abortedStartupReport(*runtime->session(), *trace, std::move(device)));
        }

        const std::shared_ptr<DictationSessionLogging> sessionLogger = manager
            ? manager->sessionLogger()
            : std::shared_ptr<DictationSessionLogging>();
        orchestrator.runtimes().erase(id);
        orchestrator.lastSessionTeardownAt() = orchestrator.clock().continuousNow();
        // Late entries of the manager's last tasks still reach the log; nobody waits for this.
        fdn::spawn(fdn::mainExecutor(), [clock = &orchestrator.clock(), sessionLogger](std::stop_token token) {
            return finalizeAfterDelay(clock, sessionLogger, std::move(token));
        });
    }

    orchestrator.resumePendingIdleWaits(id);
    orchestrator.takePendingTranscribeOnly(id, state->lastTranscription().value_or(QString()));

    SessionCoreLoop& coreLoop = orchestrator.coreLoop();
    coreLoop.dispatcher()->closeLane(EffectLane::session(id));
    coreLoop.dispatcher()->closeLane(EffectLane::watchdog(id));
    coreLoop.send(SessionEvent::TeardownComplete{id});

    if (manager) {
        // Each clean-up waits for the one before it, so managers are cancelled in session order.
        const std::optional<fdn::TaskHandle<void>> previous = orchestrator.previousSessionDrain();
        orchestrator.previousSessionDrain() = fdn::spawn(
            fdn::mainExecutor(), [previous, manager] { return cancelAfter(previous, manager); });
    }

    if (const auto& active = orchestrator.activeSession(); active && active->id == id.rawValue)
        orchestrator.activeSession() = nullptr;

    if (!runtime)
        return;
    if (const auto eventTracker = orchestrator.eventTracker())
        eventTracker->clearSessionContext();
    cancelAndClear(orchestrator.websiteHostnameTask());
    // A new session is already starting: what follows belongs to it.
    if (coreLoop.phase().as<SessionPhase::StartupPhase>())
        return;
    state->setActiveAppName(std::nullopt);
    state->setActiveAppBundleId(std::nullopt);
    state->setFormattingContextOverride(std::nullopt);
    if (terminal.kind() != DictationIdleContext::Kind::secureInputBlocked)
        state->setLastSecureInputCause(std::nullopt);
    orchestrator.shortcutTriggerDescription() = std::nullopt;
    cancelAndClear(orchestrator.secureInputSessionMonitor());
    orchestrator.secureInputObservedMidSession() = false;
}

} // namespace vorela
