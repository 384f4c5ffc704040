#include "Dictation/Session/Executors/build_runtime_executor.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "DictationSession/dictation_session_logger.h"
#include "Dictation/Session/Executors/session_runtime.h"

namespace vorela {

namespace {

using WeakProvider = std::weak_ptr<OrchestratorStateProviding>;

QString triggerText(DictationTrigger trigger)
{
    return trigger == DictationTrigger::hotkey ? QStringLiteral("hotkey") : QStringLiteral("click");
}

ResultProcessorCallbacks resultProcessorCallbacks(const WeakProvider& weak)
{
    ResultProcessorCallbacks callbacks;
    callbacks.onSecureInputCause = [weak](SecureInputCause cause) {
        if (auto provider = weak.lock())
            provider->dictationSessionState()->setLastSecureInputCause(cause);
    };
    // Without the orchestrator the system's own state would be the answer; nothing here can ask
    // it, so the overlap counts as not seen.
    callbacks.secureInputOverlappedSession = [weak] {
        auto provider = weak.lock();
        return provider && provider->secureInputOverlappedSession();
    };
    callbacks.handsFreeUndeliverableDuringSecureInput = [weak] {
        auto provider = weak.lock();
        return provider && provider->handsFreeUndeliverableDuringSecureInput();
    };
    return callbacks;
}

} // namespace

QCoro::Task<void> BuildRuntimeExecutor::execute(SessionEffect effect)
{
    if (const auto* build = effect.as<SessionEffect::BuildRuntime>())
        buildRuntime(*build);
    co_return;
}

void BuildRuntimeExecutor::buildRuntime(const SessionEffect::BuildRuntime& build)
{
    OrchestratorStateProviding& provider = m_stateProvider;
    const WeakProvider weak = provider.weakStateProvider();
    const std::shared_ptr<DictationObservableState> state = provider.dictationSessionState();

    if (!state->activeAppName())
        provider.frontmostApplication();

    std::optional<fdn::Duration> idleGap;
    if (const std::optional<fdn::ContinuousInstant>& teardownAt = provider.lastSessionTeardownAt())
        idleGap = provider.clock().continuousNow() - *teardownAt;
    std::shared_ptr<ActiveDictationSession> session = ActiveDictationSession::make(
        build.id.rawValue, provider.pendingSkipPersistence(), provider.pendingUserIdAtStart(),
        provider.pendingOnboardingContext(), idleGap);
    session->startedAt = provider.clock().wallNow();
    session->didPauseAudioForDictation = provider.didPauseTTS();
    provider.didPauseTTS() = false;

    provider.activeSession() = session;
    provider.currentSessionID() = build.id;

    // The processor made ahead replaces any made here at the stop: with one on its way, the start
    // makes none.
    std::shared_ptr<DictationResultProcessing> resultProcessor;
    if (!provider.readyResultProcessor())
        resultProcessor = provider.makeResultProcessor(resultProcessorCallbacks(weak));

    SessionRuntimeInputs inputs;
    inputs.id = build.id;
    inputs.mode = build.mode;
    inputs.trigger = build.trigger;
    inputs.session = session;
    inputs.resultProcessor = std::move(resultProcessor);
    inputs.dictationSessionState = state;
    inputs.clipboard = provider.clipboard();
    inputs.soundPlayer = provider.soundPlayer();
    inputs.networkMonitor = provider.networkMonitor();
    inputs.sessionFactory = provider.sessionFactory();
    inputs.managedRecorder = provider.managedRecorder();
    inputs.prefCache = provider.prefCache();
    inputs.eventTracker = provider.eventTracker();
    inputs.failureReporter = provider.failureReporter();
    inputs.authIntegration = provider.authIntegration();
    inputs.emit = [weak](SessionEvent event) {
        if (auto orchestrator = weak.lock())
            orchestrator->coreLoop().send(std::move(event));
    };
    inputs.silenceLog = [weak, id = build.id]() -> QCoro::Task<void> {
        auto orchestrator = weak.lock();
        if (!orchestrator)
            co_return;
        const auto found = orchestrator->runtimes().find(id);
        if (found == orchestrator->runtimes().end() || !found->second->manager())
            co_return;
        if (const auto logger = found->second->manager()->sessionLogger())
            logger->log(SessionLogCategory::audio, QStringLiteral("Silence threshold reached (10s)"), {});
    };
    inputs.isRecordingGate = [weak] {
        auto orchestrator = weak.lock();
        return orchestrator
            && orchestrator->dictationSessionState()->state().stateCase() == DictationState::Case::recording;
    };
    provider.runtimes()[build.id] = provider.sessionRuntimeFactory().makeRuntime(std::move(inputs));

    session->spanOutcomeOverride.reset();
    const std::shared_ptr<DictationStartupTrace> trace = provider.startupTrace();
    if (trace)
        trace->beginSpan(QStringLiteral("coordinator.telemetrySpanBegin"));
    if (const std::shared_ptr<AppTelemetry> telemetry = provider.appObservability()) {
        TelemetrySpanStart start;
        start.name = TelemetryEventName(QStringLiteral("dictation.session"));
        start.featureArea = TelemetryFeatureArea::dictation;
        start.routeHint = TelemetryRoute::localDiagnostic;
        start.attributes = {
            {TelemetryAttributeKey(QStringLiteral("dictation.mode")), rawValue(build.mode)},
            {TelemetryAttributeKey(QStringLiteral("dictation.engine")),
             DictationFlow::displayName(provider.prefCache()->engine)},
            {TelemetryAttributeKey(QStringLiteral("dictation.trigger")), triggerText(build.trigger)},
        };
        session->span = telemetry->startSpan(start);
    }
    if (session->span)
        session->span->setAttribute(TelemetryAttributeKey(QStringLiteral("session.id")),
                                    build.id.rawValue.toString(QUuid::WithoutBraces).toUpper());
    if (trace) {
        trace->endSpan(QStringLiteral("coordinator.telemetrySpanBegin"));
        trace->mark(QStringLiteral("coordinator.syncPrologueDone"));
    }
}

} // namespace vorela
