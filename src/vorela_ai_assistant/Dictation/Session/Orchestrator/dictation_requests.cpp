// The requests of the orchestrator and the start preflight they pass through.
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "DictationSession/dictation_startup_trace.h"
#include "PerceivedLatency/latency_tracker.h"
#include "VoiceStore/source_app_family.h"

#include "Foundation/task.h"

namespace vorela {

namespace {

using Phase = SessionPhase;
using HintCause = screenshot::SecureInputCause;

QString modeText(DictationActivationMode mode)
{
    return mode == DictationActivationMode::hold ? QStringLiteral("hold_to_dictate") : QStringLiteral("hands_free");
}

bool isStale(const std::optional<QUuid>& expected, const std::optional<SessionID>& current)
{
    return expected && (!current || current->rawValue != *expected);
}

bool isStartingOrRecording(const SessionPhase& phase)
{
    return phase.as<Phase::StartupPhase>() || phase.as<Phase::ActivePhase>();
}

} // namespace

void AppDictationOrchestrator::startDictation(DictationActivationMode mode, DictationTrigger trigger,
                                              bool skipPersistence,
                                              std::optional<OnboardingDemoContext> onboardingContext)
{
    auto trace = DictationStartupTrace::adoptOrStart(QStringLiteral("coordinator.entry"), 2.0, clock());
    trace->mark(QStringLiteral("coordinator.entry"));
    if (m_state->state().isInProgress()) {
        m_logger.warning(QStringLiteral("startDictation called while state is ") + m_state->state().description()
                         + QStringLiteral(", ignoring."));
        return;
    }
    m_pendingOnboardingContext = std::move(onboardingContext);
    m_pendingUserIdAtStart = m_services.signedInUserId ? m_services.signedInUserId() : std::nullopt;
    const bool secureActive = m_services.isSecureInputActive && m_services.isSecureInputActive();
    if (!passesStartPreflight(mode, trigger, secureActive))
        return;
    m_startupTrace = trace;
    // A dictation begun under secure input is never stored.
    m_pendingSkipPersistence = secureActive || skipPersistence;
    startSecureInputSessionMonitor(secureActive);
    m_state->setActivationMode(mode);
    m_state->setLastTranscription(std::nullopt);
    m_state->setIsCaptureLive(false);
    frontmostApplication();
    trace->mark(QStringLiteral("coordinator.frontmostAppResolved"));
    if (m_services.isSpeechPlaybackActive && m_services.isSpeechPlaybackActive()) {
        if (m_services.pauseSpeechPlayback)
            m_services.pauseSpeechPlayback();
        m_didPauseTTS = true;
    }
    trace->beginSpan(QStringLiteral("coordinator.latencyTrackerMark"));
    if (m_services.latencyTracker)
        m_services.latencyTracker->notifySessionStarted();
    trace->endSpan(QStringLiteral("coordinator.latencyTrackerMark"));
    m_coreLoop->send(SessionEvent::StartRequested{mode, trigger, std::nullopt});
}

QCoro::Task<void> AppDictationOrchestrator::stopDictation(DictationStopMethod stopMethod,
                                                          std::optional<QUuid> expectedSessionId)
{
    // The caller may drop its reference while we wait.
    auto self = shared_from_this();
    if (!m_currentSessionID) {
        m_logger.warning(QStringLiteral("stopDictation called while state is ") + m_state->state().description()
                         + QStringLiteral(", ignoring."));
        co_return;
    }
    const SessionPhase& phase = m_coreLoop->phase();
    if (!isStartingOrRecording(phase) && !phase.as<Phase::HoldStopPhase>()) {
        m_logger.warning(QStringLiteral("stopDictation called while phase is ") + phase.description()
                         + QStringLiteral(", ignoring."));
        co_return;
    }
    if (isStale(expectedSessionId, m_currentSessionID)) {
        m_logger.info(QStringLiteral("stopDictation ignored - deferred action targets a stale session."));
        co_return;
    }
    const SessionID id = *m_currentSessionID;
    double elapsed = 0;
    if (const auto runtime = m_runtimes.find(id); runtime != m_runtimes.end() && runtime->second)
        elapsed = double(runtime->second->startedAt().msecsTo(clock().wallNow())) / 1000.0;
    const auto waiter = parkIdleWait(id);
    m_coreLoop->send(SessionEvent::StopRequested{id, stopMethod, elapsed});
    co_await waiter.wait();
}

QCoro::Task<QString> AppDictationOrchestrator::stopDictationTranscribeOnly()
{
    auto self = shared_from_this();
    if (!m_currentSessionID || !isStartingOrRecording(m_coreLoop->phase()))
        co_return m_state->lastTranscription().value_or(QString());
    const SessionID id = *m_currentSessionID;
    fdn::OneShot<QString> waiter;
    m_pendingTranscribeOnly[id].push_back(waiter);
    m_coreLoop->send(SessionEvent::TranscribeOnlyRequested{id});
    co_return (co_await waiter.wait()).value_or(QString());
}

void AppDictationOrchestrator::cancelDictation()
{
    const DictationState& state = m_state->state();
    if (!m_currentSessionID || !(state.isInProgress() || state.stateCase() == DictationState::Case::cancelled))
        return;
    m_coreLoop->send(SessionEvent::CancelRequested{*m_currentSessionID});
}

QCoro::Task<void> AppDictationOrchestrator::undoCancellation()
{
    auto self = shared_from_this();
    if (!m_currentSessionID || m_state->state().stateCase() != DictationState::Case::cancelled)
        co_return;
    const SessionID id = *m_currentSessionID;
    const auto waiter = parkIdleWait(id);
    m_coreLoop->send(SessionEvent::UndoRequested{id});
    co_await waiter.wait();
}

QCoro::Task<void> AppDictationOrchestrator::releaseHoldSession(double pressDuration, bool canHandOff,
                                                               std::optional<QUuid> expectedSessionId)
{
    auto self = shared_from_this();
    if (!m_currentSessionID) {
        m_logger.info(QStringLiteral("releaseHoldSession ignored - no session."));
        co_return;
    }
    const SessionID id = *m_currentSessionID;
    const SessionPhase& phase = m_coreLoop->phase();
    if (phase.as<Phase::CleaningUpPhase>()) {
        // What a release means for a start queued behind the clean-up is the loop's to decide.
        m_coreLoop->send(SessionEvent::HoldReleased{id, pressDuration, canHandOff});
        co_return;
    }
    if (!isStartingOrRecording(phase)) {
        m_logger.info(QStringLiteral("releaseHoldSession ignored - phase is ") + phase.description()
                      + QStringLiteral("."));
        co_return;
    }
    if (isStale(expectedSessionId, m_currentSessionID)) {
        m_logger.info(QStringLiteral("releaseHoldSession ignored - deferred action targets a stale session."));
        co_return;
    }
    if (m_state->activationMode() == DictationActivationMode::handsFree) {
        m_logger.info(QStringLiteral("releaseHoldSession no-op - already converted to hands-free."));
        co_return;
    }
    if (m_activeSession)
        m_activeSession->holdReleaseReceivedAt = clock().continuousNow();
    const auto waiter = parkIdleWait(id);
    m_coreLoop->send(SessionEvent::HoldReleased{id, pressDuration, canHandOff});
    co_await waiter.wait();
}

void AppDictationOrchestrator::yieldToUsersShortcut(std::optional<QUuid> expectedSessionId)
{
    if (!m_currentSessionID || isStale(expectedSessionId, m_currentSessionID))
        return;
    const std::shared_ptr<DictationSessionManaging> manager = activeSessionManager();
    const std::shared_ptr<RecordSession> recording = manager ? manager->recordSession() : nullptr;
    if (recording && recording->hasHeardSpeech()) {
        // What was said is the user's: cancelled as Escape cancels, for Undo, and unlike Escape
        // kept once the Undo is not taken, since the user never asked to lose it.
        m_logger.info(QStringLiteral("yieldToUsersShortcut: the start key was part of a shortcut of the user's "
                                     "after speech - cancelling with Undo, kept for a retry; phase ")
                      + m_coreLoop->phase().description() + QStringLiteral("."));
        manager->keepWhenCancelled();
        m_coreLoop->send(SessionEvent::CancelRequested{*m_currentSessionID});
        return;
    }
    m_logger.info(QStringLiteral("yieldToUsersShortcut: the start key was part of a shortcut of the user's; "
                                 "discarding, phase ")
                  + m_coreLoop->phase().description() + QStringLiteral("."));
    m_coreLoop->send(SessionEvent::DiscardRequested{*m_currentSessionID});
    // The start cue, fired at the press, is cut off: the shortcut was never a dictation.
    if (m_soundPlayer)
        m_soundPlayer->stop(DictationSound::startDictation);
}

void AppDictationOrchestrator::updateActivationMode(DictationActivationMode mode)
{
    if (m_state->state().stateCase() != DictationState::Case::recording || !m_currentSessionID) {
        m_logger.warning(QStringLiteral("updateActivationMode called while state is ") + m_state->state().description()
                         + QStringLiteral(", ignoring."));
        return;
    }
    m_state->setActivationMode(mode);
    forcePublish(DictationState::recording());
    if (mode == DictationActivationMode::handsFree)
        m_coreLoop->send(SessionEvent::HandsFreeActivated{*m_currentSessionID});
    m_logger.info(QStringLiteral("Activation mode updated to ") + rawValue(mode) + QStringLiteral(" mid-session."));
}

bool AppDictationOrchestrator::isDictationActive() const
{
    const SessionPhase& phase = m_coreLoop->phase();
    if (const auto* starting = phase.as<Phase::StartupPhase>())
        return starting->mode == DictationActivationMode::hold;
    if (const auto* active = phase.as<Phase::ActivePhase>())
        return active->mode == DictationActivationMode::hold;
    if (phase.as<Phase::HoldStopPhase>())
        return true;
    if (const auto* cleaning = phase.as<Phase::CleaningUpPhase>())
        return cleaning->pendingStart && cleaning->pendingStart->mode == DictationActivationMode::hold;
    return false;
}

std::shared_ptr<DictationSessionManaging> AppDictationOrchestrator::activeSessionManager() const
{
    if (!m_currentSessionID)
        return nullptr;
    const SessionPhase& phase = m_coreLoop->phase();
    if (!isStartingOrRecording(phase) && !phase.as<Phase::HoldStopPhase>() && !phase.as<Phase::StoppingPhase>())
        return nullptr;
    const auto runtime = m_runtimes.find(*m_currentSessionID);
    if (runtime == m_runtimes.end() || !runtime->second)
        return nullptr;
    return runtime->second->manager();
}

bool AppDictationOrchestrator::isDictationActiveOrSettling() const
{
    if (m_state->state().isInProgress())
        return true;
    if (!m_lastSessionActiveAt)
        return false;
    return m_lastSessionActiveAt->msecsTo(m_services.clock->wallNow()) < 1000;
}

// The start preflight.

bool AppDictationOrchestrator::passesStartPreflight(DictationActivationMode mode, DictationTrigger trigger,
                                                    bool secureInputActive)
{
    if (secureInputActive) {
        const screenshot::SecureInputTargetDecision decision = m_services.secureInputTargetDecision
            ? m_services.secureInputTargetDecision()
            : screenshot::SecureInputTargetDecision{};
        const bool credentialApp = decision.frontmostBundleId && !decision.frontmostBundleId->isEmpty()
            && screenshot::SecureInputTargetAssessor::isCredentialManager(decision.frontmostBundleId);
        bool refused = false;
        HintCause presented = HintCause::ambiguous;
        if (decision.cause == HintCause::focusedFieldIsSecure) {
            refused = true;
            presented = HintCause::focusedFieldIsSecure;
        } else {
            refused = credentialApp && (decision.cause != HintCause::elsewhereOnSystem || decision.usedCacheFallback);
        }
        if (const auto telemetry = m_services.appObservability) {
            const TelemetryAttributes attributes{
                {QStringLiteral("secure_input.cause"), screenshot::caseName(decision.cause)},
                {QStringLiteral("secure_input.assessment"),
                 decision.resolvedFieldAssessment.value_or(QStringLiteral("undefined"))},
                {QStringLiteral("secure_input.cache_fallback"), decision.usedCacheFallback},
                {QStringLiteral("secure_input.frontmost_app_family"),
                 voices::sourceAppFamily(decision.frontmostBundleId)},
                {QStringLiteral("secure_input.blocked"), refused},
                {QStringLiteral("dictation.mode"), modeText(mode)},
                {QStringLiteral("dictation.trigger"), rawValue(trigger)}};
            telemetry->track(TelemetryEvent(QStringLiteral("dictation.secure_input.target_decision"),
                                            TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                            TelemetryPrivacyClass::operational, TelemetryCardinality::low,
                                            TelemetryFeatureArea::dictation, std::nullopt, attributes));
        }
        if (!refused) {
            m_logger.info(QStringLiteral("startDictation proceeding: secure input held elsewhere, target not secure "
                                         "(cause=")
                          + screenshot::caseName(decision.cause) + QStringLiteral(") (MAC-3683)"));
        } else {
            m_logger.warning(QStringLiteral("startDictation blocked: secure input at start, cause=")
                             + screenshot::caseName(decision.cause) + QStringLiteral(" presented=")
                             + screenshot::caseName(presented) + QStringLiteral(" cacheFallback=")
                             + (decision.usedCacheFallback ? QStringLiteral("true") : QStringLiteral("false"))
                             + QStringLiteral(" (MAC-3683)"));
            // The observable state knows the cause only by its value (it sits below the hint).
            m_state->setLastSecureInputCause(static_cast<vorela::SecureInputCause>(presented));
            sendBlockedStart(mode, trigger, SessionStartBlock::secureInput);
            trackStartBlocked(QStringLiteral("secure_input"), mode, trigger);
            return false;
        }
    }

    const auto status = m_services.microphoneAuthStatus ? m_services.microphoneAuthStatus()
                                                        : AudioRecordingKit::MicrophonePermissionStatus::granted;
    if (status == AudioRecordingKit::MicrophonePermissionStatus::granted)
        return true;
    if (status == AudioRecordingKit::MicrophonePermissionStatus::notDetermined) {
        m_logger.info(QStringLiteral("startDictation blocked: microphone permission notDetermined (MAC-3919)"));
        promptForMicrophonePermission(mode, trigger);
        DictationStartupTrace::clearCurrent();
        return false;
    }
    m_logger.warning(QStringLiteral("startDictation blocked: microphone permission denied or restricted (MAC-3919)"));
    sendBlockedStart(mode, trigger, SessionStartBlock::microphonePermissionDenied);
    trackStartBlocked(QStringLiteral("mic_denied"), mode, trigger);
    return false;
}

void AppDictationOrchestrator::sendBlockedStart(DictationActivationMode mode, DictationTrigger trigger,
                                                SessionStartBlock block)
{
    m_coreLoop->send(SessionEvent::StartRequested{mode, trigger, block});
    DictationStartupTrace::clearCurrent();
}

void AppDictationOrchestrator::trackStartBlocked(const QString& reason, DictationActivationMode mode,
                                                 DictationTrigger trigger)
{
    if (m_services.startBlockTracker) {
        m_services.startBlockTracker->trackStartBlocked(reason, mode, trigger);
        return;
    }
    if (const auto tracker = std::dynamic_pointer_cast<DictationStartBlockTracking>(eventTracker()))
        tracker->trackStartBlocked(reason, mode, trigger);
}

void AppDictationOrchestrator::promptForMicrophonePermission(DictationActivationMode mode, DictationTrigger trigger)
{
    const QDateTime now = clock().wallNow();
    if (m_microphonePermissionPromptedAt && m_microphonePermissionPromptedAt->msecsTo(now) < 30000) {
        m_logger.info(QStringLiteral("startDictation blocked: microphone prompt already pending (MAC-3919)"));
        trackStartBlocked(QStringLiteral("mic_prompt_pending"), mode, trigger);
        return;
    }
    m_microphonePermissionPromptedAt = now;
    trackStartBlocked(QStringLiteral("mic_not_determined"), mode, trigger);
    if (!m_services.requestMicrophoneAccess)
        return;
    std::weak_ptr<AppDictationOrchestrator> weak = weak_from_this();
    auto request = m_services.requestMicrophoneAccess;
    std::erase_if(m_startupTasks, [](const fdn::TaskHandle<void>& task) { return task.isFinished(); });
    m_startupTasks.push_back(fdn::spawn(fdn::mainExecutor(), [weak, request, mode, trigger]() -> QCoro::Task<void> {
        const bool granted = co_await request();
        auto self = weak.lock();
        if (!self)
            co_return;
        if (granted) {
            self->m_microphonePermissionPromptedAt.reset();
            if (auto recorder = self->managedRecorder())
                recorder->warmUp();
            co_return;
        }
        const SessionPhase& phase = self->m_coreLoop->phase();
        if (phase.as<Phase::Idle>())
            self->sendBlockedStart(mode, trigger, SessionStartBlock::microphonePermissionDenied);
        else
            self->m_logger.warning(QStringLiteral("Microphone denial dropped - phase is ") + phase.description()
                                   + QStringLiteral("."));
    }));
}

} // namespace vorela
