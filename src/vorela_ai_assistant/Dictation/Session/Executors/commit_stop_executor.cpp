#include "Dictation/Session/Executors/commit_stop_executor.h"

#include "AccessibilityKit/ax_capture_target.h"
#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/stop_road_p.h"
#include "PerceivedLatency/latency_tracker.h"

#include <utility>

namespace vorela {

namespace {

using WeakProvider = std::weak_ptr<OrchestratorStateProviding>;

void setSpanAttribute(const std::weak_ptr<ActiveDictationSession>& weakSession, const char* key,
                      const TelemetryValue& value)
{
    const std::shared_ptr<ActiveDictationSession> session = weakSession.lock();
    if (session && session->span)
        session->span->setAttribute(TelemetryAttributeKey(key), value);
}

// The edit-capture service while the orchestrator lives, or none.
std::shared_ptr<DictationEditCaptureServicing> editCaptureOf(const WeakProvider& weak)
{
    const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
    return provider ? provider->dictationEditCaptureService() : nullptr;
}

// The commit-failure road: the span's error attributes, a failure report and its tracking.
void reportCommitFailure(const WeakProvider& weak, const std::shared_ptr<SessionRuntime>& runtime,
                         const std::shared_ptr<DictationSessionManaging>& manager, const std::exception_ptr& error)
{
    const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
    if (!provider)
        return;
    const std::shared_ptr<ActiveDictationSession>& session = runtime->session();
    if (session->span) {
        session->span->setAttribute(TelemetryAttributeKey("dictation.error_stage"), TelemetryValue("commit"));
        session->span->setAttribute(TelemetryAttributeKey("error.type"), TelemetryValue(dynamicTypeName(error)));
    }
    const std::shared_ptr<DictationObservableState> state = provider->dictationSessionState();
    const std::shared_ptr<DictationPreferenceCache> preferences = provider->prefCache();
    const DictationFlow::DictationEngine engine = preferences ? preferences->engine
                                                              : DictationFlow::DictationEngine::vorelaCloud;
    if (const std::shared_ptr<DictationFailureReporting> reporter = provider->failureReporter())
        reporter->report(std::nullopt, error, manager, state ? state->activeAppName() : std::nullopt,
                         state ? state->activeAppBundleId() : std::nullopt, DictationFlow::displayName(engine));
    if (const std::shared_ptr<DictationEventTracking> tracker = provider->eventTracker())
        tracker->trackCommitFailure(session, error);
}

} // namespace

DictationIdleContext terminalIdleContext(StopContext context)
{
    switch (context) {
    case StopContext::clean:
        break;
    case StopContext::micDisconnected:
        return DictationIdleContext::micDisconnected();
    case StopContext::noMicSignal:
        return DictationIdleContext::error(DictationError::noMicSignal);
    case StopContext::clipboardFallback:
        return DictationIdleContext::clipboardFallback();
    case StopContext::copyOffer:
        return DictationIdleContext::copyOffer();
    case StopContext::secureInputBlocked:
        return DictationIdleContext::secureInputBlocked();
    }
    return DictationIdleContext::clean();
}

CommitStopExecutor::CommitStopExecutor(OrchestratorStateProviding& stateProvider) : m_stateProvider(stateProvider) {}

QCoro::Task<void> CommitStopExecutor::execute(SessionEffect effect)
{
    if (const auto* commitStop = effect.as<SessionEffect::CommitStop>()) {
        co_await commit(*commitStop);
        co_return;
    }
    const auto* cancelled = effect.as<SessionEffect::TrackCancelled>();
    if (!cancelled)
        co_return;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(m_stateProvider, cancelled->id);
    if (!runtime)
        co_return;
    if (const std::shared_ptr<DictationEventTracking> tracker = m_stateProvider.eventTracker())
        tracker->trackStopped(runtime->session(), runtime->manager(), DictationStopMethod::cancel);
}

QCoro::Task<void> CommitStopExecutor::commit(SessionEffect::CommitStop effect)
{
    const SessionID id = effect.id;
    const std::shared_ptr<SessionRuntime> runtime = runtimeOf(m_stateProvider, id);
    if (!runtime || !runtime->manager()) {
        m_stateProvider.coreLoop().send(SessionEvent::RuntimeMissing{id});
        co_return;
    }
    const WeakProvider weak = m_stateProvider.weakStateProvider();
    if (const auto ready = m_stateProvider.readyResultProcessor()) {
        const fdn::TaskHandle<std::shared_ptr<DictationResultProcessing>> task = *ready;
        std::shared_ptr<DictationResultProcessing> processor = co_await task.value();
        runtime->stopController().setResultProcessor(std::move(processor));
    }
    // The wait may have outlived the orchestrator.
    const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
    if (!provider)
        co_return;

    if (readaloud::LatencyTrackerCore* latency = provider->dictationLatency())
        latency->start();
    const std::shared_ptr<ActiveDictationSession>& session = runtime->session();
    if (session->holdReleaseReceivedAt) {
        const fdn::Duration sinceRelease = provider->clock().continuousNow() - *session->holdReleaseReceivedAt;
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceRelease).count();
        if (session->span)
            session->span->setAttribute(TelemetryAttributeKey("dictation.stop_latency_ms"),
                                        TelemetryValue(qint64(milliseconds)));
        session->holdReleaseReceivedAt.reset();
    }
    if (session->span)
        session->span->setAttribute(TelemetryAttributeKey("dictation.stop_method"),
                                    TelemetryValue(stopMethodText(effect.method)));
    if (const std::shared_ptr<DictationEventTracking> tracker = provider->eventTracker())
        tracker->trackStopped(session, runtime->manager(), effect.method);

    StopExecutionContext context = makeStopExecutionContext(runtime);
    const DictationIdleContext stopContext = terminalIdleContext(effect.context);
    co_await runtime->stopController().commitStop(effect.method, stopContext, effect.transcribeOnly,
                                                  std::move(context));
}

StopExecutionContext CommitStopExecutor::makeStopExecutionContext(const std::shared_ptr<SessionRuntime>& runtime)
{
    const SessionID id = runtime->id();
    const WeakProvider weak = m_stateProvider.weakStateProvider();
    const std::shared_ptr<ActiveDictationSession>& session = runtime->session();
    const std::weak_ptr<ActiveDictationSession> weakSession = session;
    const std::shared_ptr<DictationObservableState> state = m_stateProvider.dictationSessionState();
    const std::shared_ptr<DictationPreferenceCache> preferences = m_stateProvider.prefCache();

    StopExecutionContext context;
    context.manager = runtime->manager();
    if (session->startedAt.isValid())
        context.sessionStartTime = session->startedAt;
    context.observabilitySessionIdString = session->observabilityId.toString(QUuid::WithoutBraces).toUpper();
    context.observabilitySessionId = session->observabilityId;
    context.autoCopyEnabled = session->autoCopyEnabled;
    if (state) {
        context.activationMode = state->activationMode();
        context.appName = state->activeAppName();
        context.appBundleId = state->activeAppBundleId();
    }
    if (preferences)
        context.cachedEngine = preferences->engine;
    context.contentLanguage = session->contentLanguage;
    context.onboardingContext = session->onboardingContext;

    context.hasNoMicSignalNow = [weak] {
        const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
        const std::shared_ptr<DictationObservableState> current = provider ? provider->dictationSessionState()
                                                                           : nullptr;
        return current && current->hasNoMicSignal();
    };
    // Only a core loop still stopping this very session wants the result.
    context.shouldAbort = [weak, id] {
        const std::shared_ptr<OrchestratorStateProviding> provider = weak.lock();
        if (!provider || !provider->runtimes().contains(id))
            return true;
        const auto* stopping = provider->coreLoop().phase().as<SessionPhase::StoppingPhase>();
        return !stopping || !(stopping->sessionID == id);
    };
    context.onFailure = [weak, runtime, manager = runtime->manager()](std::exception_ptr error) {
        reportCommitFailure(weak, runtime, manager, error);
    };
    context.onSpanOutcomeOverride = [weakSession](TelemetrySpanOutcome outcome) {
        if (const std::shared_ptr<ActiveDictationSession> record = weakSession.lock())
            record->spanOutcomeOverride = outcome;
    };
    context.onEditCaptureOwnershipLatency = [weakSession](std::int64_t milliseconds) {
        setSpanAttribute(weakSession, "dictation.edit_capture_ownership_ms", TelemetryValue(milliseconds));
    };
    context.onPostInsertionStopCommitLatency = [weakSession](std::int64_t milliseconds) {
        setSpanAttribute(weakSession, "dictation.post_insertion_stop_commit_ms", TelemetryValue(milliseconds));
    };
    context.armEditCapture = [weak, id](const QString& baseline, const std::optional<QString>& serverSessionId,
                                        const std::optional<QString>& targetBundleId,
                                        const std::optional<EditCaptureInsertionAnchor>& insertionAnchor,
                                        AccessibilityKit::AXCaptureTargetRef captureTarget,
                                        std::optional<std::int32_t> targetProcessIdentifier) {
        const std::shared_ptr<DictationEditCaptureServicing> service = editCaptureOf(weak);
        if (!service)
            return;
        const EditCaptureRouteSnapshot route = settleRouteForArming(*service, id);
        if (route.route == EditCaptureRoute::legacy) {
            // The legacy pipeline arms only on the exact field the insertion resolved.
            std::optional<std::uint64_t> element;
            if (captureTarget)
                element = std::uint64_t(captureTarget->elementRef().elementHash());
            service->legacyService().arm(baseline, serverSessionId, targetProcessIdentifier, element, true);
            return;
        }
        DictationEditCaptureV2Servicing& v2 = service->v2Service();
        const std::uint64_t armOrder = v2.takeNextArmOrder();
        std::optional<EditCaptureArmContext> armContext = v2.validatedArmContext(
            baseline, serverSessionId, id, route.captureWindowSeconds, targetBundleId, insertionAnchor,
            std::move(captureTarget), targetProcessIdentifier, armOrder);
        if (armContext)
            v2.enqueuePendingArm(std::move(*armContext));
    };
    context.invalidateEditCaptureOwnership = [weak, id](const std::optional<QString>& serverSessionId,
                                                        const std::optional<QString>& targetBundleId,
                                                        EditCaptureInvalidationReason reason) {
        const std::shared_ptr<DictationEditCaptureServicing> service = editCaptureOf(weak);
        if (service && settleRouteForArming(*service, id).route == EditCaptureRoute::v2)
            service->v2Service().noteUnresolvedInsertion(serverSessionId, targetBundleId, id, reason);
    };
    context.cancelPreparedEditCaptureBoundary =
        [weak, id](AccessibilityKit::AXCaptureTargetRef, const std::optional<QString>&) {
        const std::shared_ptr<DictationEditCaptureServicing> service = editCaptureOf(weak);
        if (!service)
            return;
        // Giving the boundary back arms nothing, so it must not move the active route: that
        // would shut down the other pipeline's sessions.
        std::optional<EditCaptureRouteSnapshot> route = service->takeRouteSnapshot(id);
        if (!route)
            route = service->currentRoute();
        if (route->route == EditCaptureRoute::v2)
            service->v2Service().discardPreparedSequenceObservation(id);
    };
    context.shouldResolveEditCaptureOwnershipSynchronously = [weak, id] {
        const std::shared_ptr<DictationEditCaptureServicing> service = editCaptureOf(weak);
        return service && service->routeSnapshot(id).route == EditCaptureRoute::v2;
    };
    context.discardEditCaptureRoute = [weak, id] {
        const std::shared_ptr<DictationEditCaptureServicing> service = editCaptureOf(weak);
        if (!service)
            return;
        service->takeRouteSnapshot(id);
        service->v2Service().discardPreparedSequenceObservation(id);
    };
    return context;
}

} // namespace vorela
