#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"

#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"
#include "Dictation/Session/Orchestrator/dictation_span_tracker.h"
#include "Dictation/Contracts/Orchestrator/dictation_preference_cache.h"
#include "PerceivedLatency/latency_tracker.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "WebsiteContext/website_context_resolver.h"
#include "Telemetry/remote_features.h"

#include "Foundation/task.h"

namespace vorela {

namespace {

bool isSecureInputTerminal(const DictationState& state)
{
    if (state.stateCase() != DictationState::Case::idle)
        return false;
    const DictationIdleContext& context = state.idleContext();
    return context.kind() == DictationIdleContext::Kind::secureInputBlocked
        || context.dictationError() == DictationError::permissionDenied;
}

template<typename Value>
std::vector<fdn::OneShot<Value>> takeEntry(std::unordered_map<SessionID, std::vector<fdn::OneShot<Value>>>& map,
                                           const SessionID& id)
{
    auto found = map.find(id);
    if (found == map.end())
        return {};
    auto waiters = std::move(found->second);
    map.erase(found);
    return waiters;
}

} // namespace

QString analyticsText(DictationStopMethod method)
{
    return stopMethodText(method);
}

std::optional<DictationStopMethod> dictationStopMethodFromAnalyticsText(const QString& text)
{
    for (const auto method : {DictationStopMethod::stopButton, DictationStopMethod::shortcut, DictationStopMethod::undo,
                              DictationStopMethod::cancel}) {
        if (analyticsText(method) == text)
            return method;
    }
    return std::nullopt;
}

std::function<AudioRecordingKit::MicrophonePermissionStatus()> microphoneAuthStatusWithOverride(
    std::optional<bool> override, std::function<AudioRecordingKit::MicrophonePermissionStatus()> system)
{
    using Status = AudioRecordingKit::MicrophonePermissionStatus;
    if (override) {
        const Status fixed = *override ? Status::granted : Status::denied;
        return [fixed] { return fixed; };
    }
    return system;
}

std::shared_ptr<AppDictationOrchestrator> AppDictationOrchestrator::create(DictationOrchestratorServices services)
{
    auto orchestrator = std::make_shared<AppDictationOrchestrator>(Private{}, std::move(services));
    orchestrator->construct();
    return orchestrator;
}

AppDictationOrchestrator::AppDictationOrchestrator(Private, DictationOrchestratorServices services)
    : m_services(std::move(services))
    , m_state(std::make_shared<DictationObservableState>())
    , m_soundPlayer(m_services.soundPlayer)
    , m_clipboard(m_services.clipboard)
    , m_statePublisher(std::make_shared<DictationStatePublisher>())
    , m_prefCache(std::make_shared<DictationPreferenceCache>())
    , m_runtimeFactory(m_services.remoteFeatures, *m_services.clock)
{
}

void AppDictationOrchestrator::construct()
{
    // The lanes reach the router, and the loop us, weakly: an effect or a phase arriving once we
    // are gone is dropped.
    m_router = std::make_shared<SessionEffectRouter>(*this, m_services.executorMakers);
    m_coreLoop = SessionCoreLoop::create(SessionPhase::idle(DictationIdleContext::clean()),
                                         std::make_shared<EffectLaneDispatcher>(m_router), weak_from_this());
    std::weak_ptr<AppDictationOrchestrator> weak = weak_from_this();

    if (m_services.dictationSettings) {
        auto cache = m_prefCache;
        auto settings = m_services.dictationSettings;
        m_startupTasks.push_back(fdn::spawn(
            fdn::mainExecutor(), [cache, settings]() -> QCoro::Task<void> { co_await cache->start(settings); }));
    }
    if (m_services.makeResultProcessor) {
        m_readyResultProcessor = fdn::spawn(fdn::mainExecutor(),
                                            [weak]() -> QCoro::Task<std::shared_ptr<DictationResultProcessing>> {
                                                std::shared_ptr<DictationResultProcessing> processor;
                                                if (auto self = weak.lock())
                                                    processor = self->makeResultProcessor(ResultProcessorCallbacks{});
                                                co_return processor;
                                            });
    }
    if (m_services.didFinishOnboarding && m_services.didFinishOnboarding()) {
        if (auto recorder = managedRecorder())
            recorder->warmUp();
    }
}

AppDictationOrchestrator::~AppDictationOrchestrator()
{
    // Nobody can resume a parked caller once we are gone: let each go now.
    for (auto& [id, waiters] : m_pendingIdleWaits) {
        for (const auto& waiter : waiters)
            waiter.resolve(true);
    }
    for (auto& [id, waiters] : m_pendingTranscribeOnly) {
        for (const auto& waiter : waiters)
            waiter.resolve(m_state->lastTranscription().value_or(QString()));
    }
    if (m_secureInputSessionMonitor)
        m_secureInputSessionMonitor->cancel();
    if (m_websiteHostnameTask)
        m_websiteHostnameTask->cancel();
    for (auto& [id, task] : m_prerollTasks)
        task.cancel();
    for (auto& [id, task] : m_audioLevelTasks)
        task.cancel();
}

std::optional<ActiveDictationSession> AppDictationOrchestrator::activeSession() const
{
    if (!m_activeSession)
        return std::nullopt;
    return *m_activeSession;
}

std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> AppDictationOrchestrator::managedRecorder()
{
    if (!m_managedRecorder && m_services.makeManagedRecorder)
        m_managedRecorder = m_services.makeManagedRecorder();
    return m_managedRecorder;
}

std::shared_ptr<DictationEventTracking> AppDictationOrchestrator::eventTracker()
{
    if (m_eventTracker)
        return m_eventTracker;
    if (m_services.makeEventTracker) {
        m_eventTracker = m_services.makeEventTracker();
        return m_eventTracker;
    }
    // The tracker reads the state and preferences when a report needs them; it never outlives
    // the orchestrator's own collaborators.
    DictationEventTracker::Services services;
    services.analyticsService = m_services.analyticsService;
    services.dictationObservability = m_services.dictationObservability;
    services.sentryService = m_services.sentryService;
    services.telemetry = m_services.appObservability;
    services.activationMode = [state = m_state] { return state->activationMode(); };
    services.engine = [cache = m_prefCache] { return cache->engine; };
    services.clock = m_services.clock;
    m_eventTracker = std::make_shared<DictationEventTracker>(std::move(services));
    return m_eventTracker;
}

std::shared_ptr<DictationFailureReporting> AppDictationOrchestrator::failureReporter()
{
    if (m_failureReporter)
        return m_failureReporter;
    if (m_services.makeFailureReporter)
        m_failureReporter = m_services.makeFailureReporter();
    else
        m_failureReporter = std::make_shared<DictationFailureReporter>(m_services.failureReportService,
                                                                       m_services.authIntegration);
    return m_failureReporter;
}

std::shared_ptr<DictationSpanTracking> AppDictationOrchestrator::spanTracker()
{
    if (m_spanTracker)
        return m_spanTracker;
    if (m_services.makeSpanTracker)
        m_spanTracker = m_services.makeSpanTracker();
    else
        m_spanTracker = std::make_shared<DictationSpanTracker>(m_services.appObservability, *m_services.clock);
    return m_spanTracker;
}

readaloud::LatencyTrackerCore* AppDictationOrchestrator::dictationLatency()
{
    return m_services.latencyTracker ? &m_services.latencyTracker->core() : nullptr;
}

std::shared_ptr<DictationResultProcessing> AppDictationOrchestrator::makeResultProcessor(
    ResultProcessorCallbacks callbacks)
{
    if (!m_services.makeResultProcessor)
        return nullptr;
    std::weak_ptr<AppDictationOrchestrator> weak = weak_from_this();
    if (!callbacks.onSecureInputCause) {
        callbacks.onSecureInputCause = [weak](SecureInputCause cause) {
            if (auto self = weak.lock())
                self->m_state->setLastSecureInputCause(cause);
        };
    }
    if (!callbacks.secureInputOverlappedSession) {
        auto fallback = m_services.isSecureInputActive;
        callbacks.secureInputOverlappedSession = [weak, fallback] {
            if (auto self = weak.lock())
                return self->secureInputOverlappedSession();
            return fallback ? fallback() : false;
        };
    }
    if (!callbacks.handsFreeUndeliverableDuringSecureInput) {
        callbacks.handsFreeUndeliverableDuringSecureInput = [weak] {
            auto self = weak.lock();
            return self && self->handsFreeUndeliverableDuringSecureInput();
        };
    }
    return m_services.makeResultProcessor(std::move(callbacks));
}

bool AppDictationOrchestrator::secureInputOverlappedSession()
{
    if (m_secureInputObservedMidSession)
        return true;
    return m_services.isSecureInputActive && m_services.isSecureInputActive();
}

void AppDictationOrchestrator::authUserChanged()
{
    if (const auto capture = m_services.dictationEditCaptureService) {
        capture->resetAllRoutes();
        capture->setActiveRoute(std::nullopt);
        capture->legacyService().disarmAllSilently();
    }
    m_coreLoop->send(SessionEvent::AuthUserChanged{});
}

// Phase projection and publishing.

void AppDictationOrchestrator::phaseChanged(const SessionPhase& phase, const std::vector<SessionEffect>& effects)
{
    for (const SessionEffect& effect : effects) {
        if (const auto* last = effect.as<SessionEffect::SetLastTranscription>())
            m_state->setLastTranscription(last->text);
    }

    const SessionPhase old = m_previousPhase;
    const fdn::ContinuousInstant now = clock().continuousNow();
    const fdn::Duration dwell = m_lastPhaseTransitionAt ? now - *m_lastPhaseTransitionAt : fdn::Duration{};
    m_previousPhase = phase;
    if (phase.as<SessionPhase::Idle>())
        m_lastPhaseTransitionAt.reset();
    else
        m_lastPhaseTransitionAt = now;
    const DictationState projected = phase.projectedState();
    if (m_services.phaseTransitionTracker)
        m_services.phaseTransitionTracker->recordPhaseTransition(old, phase, dwell);
    else if (const auto tracker = std::dynamic_pointer_cast<DictationPhaseTransitionTracking>(spanTracker()))
        tracker->recordPhaseTransition(old, phase, dwell);

    if (const auto* holding = old.as<SessionPhase::HoldStopPhase>(); holding && phase.as<SessionPhase::ActivePhase>())
        resumePendingIdleWaits(holding->sessionID);
    if (const auto* starting = old.as<SessionPhase::StartupPhase>()) {
        const auto* next = phase.as<SessionPhase::StartupPhase>();
        if (next && !next->pendingStopIntent && starting->pendingStopIntent
            && starting->pendingStopIntent->kind == SessionPhase::PendingStopIntent::Kind::holdRelease)
            resumePendingIdleWaits(starting->sessionID);
    }
    if (const auto* stopping = old.as<SessionPhase::StoppingPhase>(); stopping && stopping->transcribeOnly
        && (phase.as<SessionPhase::Idle>() || phase.as<SessionPhase::CleaningUpPhase>()))
        takePendingTranscribeOnly(stopping->sessionID, m_state->lastTranscription().value_or(QString()));
    // A caller parked for a session the loop has moved past (its event ignored, its teardown
    // already done) would otherwise wait for good.
    const std::optional<SessionID> sessionNow = phase.sessionID();
    std::vector<SessionID> orphaned;
    for (const auto& [id, waiters] : m_pendingIdleWaits) {
        if (id != sessionNow)
            orphaned.push_back(id);
    }
    for (const auto& [id, waiters] : m_pendingTranscribeOnly) {
        if (id != sessionNow)
            orphaned.push_back(id);
    }
    for (const SessionID& id : orphaned) {
        resumePendingIdleWaits(id);
        takePendingTranscribeOnly(id, m_state->lastTranscription().value_or(QString()));
    }

    const bool forced = isSecureInputTerminal(projected);
    if (old.as<SessionPhase::StartupPhase>() && phase.as<SessionPhase::ActivePhase>()) {
        if (m_startupTrace)
            m_startupTrace->mark(QStringLiteral("coordinator.stateFlipPublish"));
        forcePublish(projected);
        m_lastSessionActiveAt = clock().wallNow();
    } else if (projected != m_statePublisher->lastPublicState() || forced) {
        m_state->setState(projected);
        m_statePublisher->publish(projected, makeStateEventSnapshot(), forced);
        if (sessionNow)
            m_lastSessionActiveAt = clock().wallNow();
    }

    std::optional<DictationActivationMode> mode;
    if (const auto* starting = phase.as<SessionPhase::StartupPhase>())
        mode = starting->mode;
    else if (const auto* active = phase.as<SessionPhase::ActivePhase>())
        mode = active->mode;
    if (mode)
        m_state->setActivationMode(*mode);

    m_currentSessionID = sessionNow;
}

void AppDictationOrchestrator::forcePublish(const DictationState& state)
{
    m_state->setState(state);
    m_statePublisher->publish(state, makeStateEventSnapshot(), true);
}

StateEventSnapshot AppDictationOrchestrator::makeStateEventSnapshot() const
{
    return vorela::makeStateEventSnapshot(
        *m_state, m_activeSession ? std::optional<QUuid>(m_activeSession->observabilityId) : std::nullopt);
}

void AppDictationOrchestrator::resumePendingIdleWaits(const SessionID& id)
{
    for (const auto& waiter : takeEntry(m_pendingIdleWaits, id))
        waiter.resolve(true);
}

void AppDictationOrchestrator::takePendingTranscribeOnly(const SessionID& id, const QString& text)
{
    for (const auto& waiter : takeEntry(m_pendingTranscribeOnly, id))
        waiter.resolve(text);
}

std::size_t AppDictationOrchestrator::pendingIdleWaitCount(const SessionID& id) const
{
    const auto found = m_pendingIdleWaits.find(id);
    return found == m_pendingIdleWaits.end() ? 0 : found->second.size();
}

std::size_t AppDictationOrchestrator::pendingTranscribeOnlyCount(const SessionID& id) const
{
    const auto found = m_pendingTranscribeOnly.find(id);
    return found == m_pendingTranscribeOnly.end() ? 0 : found->second.size();
}

fdn::OneShot<bool> AppDictationOrchestrator::parkIdleWait(const SessionID& id)
{
    fdn::OneShot<bool> waiter;
    m_pendingIdleWaits[id].push_back(waiter);
    return waiter;
}

void AppDictationOrchestrator::frontmostApplication()
{
    std::optional<FrontmostApplicationInfo> app;
    if (m_services.frontmostApplication)
        app = m_services.frontmostApplication();
    m_state->setActiveAppName(app && app->name ? *app->name : QStringLiteral("Unknown"));
    m_state->setActiveAppBundleId(app ? app->bundleId : std::nullopt);
    if (m_websiteHostnameTask) {
        m_websiteHostnameTask->cancel();
        m_websiteHostnameTask.reset();
    }
    // A new lookup starts: the previous application's website must not reach this session.
    if (const auto tracker = std::dynamic_pointer_cast<DictationEventTracker>(eventTracker()))
        tracker->setSessionWebsiteHostname(std::nullopt);
    const std::shared_ptr<readaloud::BrowserWebsiteContextResolving> resolver = m_services.websiteContextResolver;
    if (!app || !resolver)
        return;
    const std::optional<readaloud::HostnameTask> lookup = readaloud::makeWebsiteHostnameTask(
        *resolver, app->processIdentifier, app->bundleId);
    if (!lookup)
        return;
    m_websiteHostnameTask = *lookup;
    // The resolver is held until its lookup has ended; a newer lookup wins over this one.
    std::weak_ptr<AppDictationOrchestrator> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak, resolver, task = *lookup]() -> QCoro::Task<void> {
        std::optional<QString> hostname;
        try {
            hostname = co_await task.value();
        } catch (...) {
            co_return;
        }
        const auto self = weak.lock();
        if (!self || !self->m_websiteHostnameTask || self->m_websiteHostnameTask->stopToken() != task.stopToken())
            co_return;
        if (const auto tracker = std::dynamic_pointer_cast<DictationEventTracker>(self->eventTracker()))
            tracker->setSessionWebsiteHostname(hostname);
    });
}

void AppDictationOrchestrator::startSecureInputSessionMonitor(bool activeAtStart)
{
    if (m_secureInputSessionMonitor) {
        m_secureInputSessionMonitor->cancel();
        m_secureInputSessionMonitor.reset();
    }
    m_secureInputObservedMidSession = activeAtStart;
    if (activeAtStart || !m_services.isSecureInputActive)
        return;
    std::weak_ptr<AppDictationOrchestrator> weak = weak_from_this();
    fdn::Clock* clock = m_services.clock;
    m_secureInputSessionMonitor = fdn::spawn(
        fdn::mainExecutor(), [weak, clock](std::stop_token token) -> QCoro::Task<void> {
            for (;;) {
                try {
                    co_await clock->sleepContinuous(std::chrono::milliseconds(500), token);
                } catch (const fdn::CancellationError&) {
                    co_return;
                }
                auto self = weak.lock();
                if (!self || token.stop_requested())
                    co_return;
                if (self->m_services.isSecureInputActive()) {
                    self->m_secureInputObservedMidSession = true;
                    co_return;
                }
            }
        });
}

} // namespace vorela
