#include "Dictation/Session/Executors/stop_controller.h"

#include "Dictation/Contracts/Results/dictation_result_processing.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/type_name.h"
#include "Foundation/user_perceived_characters.h"

#include <stdexcept>
#include <utility>

namespace vorela {

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Non-empty pieces between single spaces.
std::ptrdiff_t spaceSeparatedWordCount(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

TranscriptionOutcome outcomeOfTerminalError(const std::optional<STTError>& error)
{
    if (!error)
        return TranscriptionOutcome::userSilence();
    if (error->errorCase() == STTError::Case::timeout)
        return TranscriptionOutcome::sttTimeout();
    return TranscriptionOutcome::sttError(SessionErrorValue(std::make_exception_ptr(*error)));
}

// Speech that was heard but not transcribed in time is a failed transcription, never silence.
void tellUnfinished(const StopRecordingResult& result, StopOutcomeValue& outcome)
{
    if (!result.transcriptionUnfinished)
        return;
    if (outcome.idleContext == DictationIdleContext::clean())
        outcome.idleContext = DictationIdleContext::error(DictationError::transcriptionFailed);
    if (outcome.transcriptionOutcome.kind() == TranscriptionOutcome::Kind::userSilence)
        outcome.transcriptionOutcome = TranscriptionOutcome::sttTimeout();
}

// Stopping a session that a cancel has already stopped: nothing was lost.
bool isBenignStopRace(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DictationSessionError& e) {
        if (e.errorCase() == DictationSessionError::Case::notRecording)
            return true;
        if (e.errorCase() != DictationSessionError::Case::recordingStopFailed || !e.underlying().error())
            return false;
        try {
            std::rethrow_exception(e.underlying().error());
        } catch (const RecordSessionError& underlying) {
            return underlying.errorCase() == RecordSessionError::Case::invalidState;
        } catch (...) {
            return false;
        }
    } catch (...) {
    }
    return false;
}

QString errorDescription(const std::exception_ptr& error)
{
    return SessionErrorValue(error).text();
}

bool ask(const std::function<bool()>& question)
{
    return question && question();
}

void call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// Ends the session log off the commit; later entries are dropped.
void finishSessionLogLater(const std::shared_ptr<DictationSessionManaging>& manager)
{
    const std::shared_ptr<DictationSessionLogging> sessionLog = manager ? manager->sessionLogger() : nullptr;
    if (!sessionLog)
        return;
    fdn::spawn(fdn::mainExecutor(), [sessionLog]() -> QCoro::Task<void> { co_await sessionLog->finalize(); });
}

} // namespace

StopController::StopController(SessionID sessionID, std::shared_ptr<DictationResultProcessing> resultProcessor,
                               std::shared_ptr<DictationClipboardHandling> clipboard,
                               std::optional<QString> ownBundleId, SessionEventEmit emit, fdn::Clock& clock)
    : m_sessionID(std::move(sessionID))
    , m_resultProcessor(std::move(resultProcessor))
    , m_clipboard(std::move(clipboard))
    , m_ownBundleId(std::move(ownBundleId))
    , m_emit(std::move(emit))
    , m_clock(clock)
{
}

StopController::~StopController()
{
    cancelWatchdog();
}

void StopController::emitCommitted(StopOutcomeValue outcome) const
{
    if (m_emit)
        m_emit(SessionEvent::StopCommitted{m_sessionID, std::move(outcome)});
}

// The task holds what it needs itself, never this object, which may be gone when it wakes.
void StopController::armWatchdog(fdn::Duration budget, std::function<bool()> recoverTranscript,
                                 std::function<void(bool)> onWedged)
{
    cancelWatchdog();
    fdn::Clock* clock = &m_clock;
    m_watchdog = fdn::spawn(fdn::mainExecutor(),
                            [clock, budget, recoverTranscript = std::move(recoverTranscript),
                             onWedged = std::move(onWedged), emit = m_emit,
                             id = m_sessionID](std::stop_token token) -> QCoro::Task<void> {
                                try {
                                    co_await clock->sleepContinuous(budget, token);
                                } catch (const fdn::CancellationError&) {
                                    co_return;
                                }
                                if (token.stop_requested())
                                    co_return;
                                const bool recoverable = recoverTranscript && recoverTranscript();
                                if (onWedged)
                                    onWedged(recoverable);
                                if (emit)
                                    emit(SessionEvent::StopWedged{id, recoverable});
                            });
}

QCoro::Task<void> StopController::commitStop(DictationStopMethod method, DictationIdleContext stopContext,
                                             bool transcribeOnly, StopExecutionContext context)
{
    // Teardown may drop the runtime while the stop is suspended.
    const std::shared_ptr<StopController> self = shared_from_this();
    m_aborted = false;
    const std::shared_ptr<DictationSessionManaging> manager = context.manager;
    const std::shared_ptr<DictationSessionLogging> sessionLog = manager ? manager->sessionLogger() : nullptr;
    if (sessionLog)
        sessionLog->log(SessionLogCategory::session, QStringLiteral("processStopResult start"),
                        {{QStringLiteral("stopContext"), stopContext.description()},
                         {QStringLiteral("transcribeOnly"), flagText(transcribeOnly)}});
    if (ask(context.shouldAbort) || !manager) {
        call(context.discardEditCaptureRoute);
        co_return;
    }

    std::optional<StopRecordingResult> stopped;
    std::exception_ptr failure;
    try {
        // Made before the await: g++ 12 mishandles temporaries inside co_await.
        QCoro::Task<StopRecordingResult> stopping = transcribeOnly ? manager->stopRecordingWithoutInsertion()
            : method == DictationStopMethod::undo                  ? manager->stopRecordingAfterUndo()
                                                                   : manager->stopRecording();
        stopped = co_await std::move(stopping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commitFailure(failure, context);
        co_return;
    }
    const StopRecordingResult result = std::move(*stopped);

    const ParkBenchTimer commitTimer = ParkBenchTimer::started(QStringLiteral("post-insertion-stop-commit"), m_clock);
    const bool preempted = ask(context.shouldAbort) || m_aborted;
    bool alreadyArmed = false;
    if (ask(context.shouldResolveEditCaptureOwnershipSynchronously)) {
        const ParkBenchTimer ownershipTimer = ParkBenchTimer::started(QStringLiteral("edit-capture-ownership"),
                                                                      m_clock);
        const EditCaptureOwnershipActions actions{context.armEditCapture, context.invalidateEditCaptureOwnership,
                                                  context.cancelPreparedEditCaptureBoundary};
        alreadyArmed = resolveEditCaptureOwnership(result, transcribeOnly, preempted, m_ownBundleId, actions);
        if (context.onEditCaptureOwnershipLatency)
            context.onEditCaptureOwnershipLatency(ownershipTimer.elapsedMilliseconds(m_clock));
    }
    if (preempted) {
        call(context.discardEditCaptureRoute);
        co_return;
    }
    if (transcribeOnly) {
        commitTranscribeOnly(result, context, commitTimer);
        co_return;
    }

    const std::shared_ptr<DictationResultProcessing> processor = m_resultProcessor;
    if (!processor) {
        commitFailure(std::make_exception_ptr(std::logic_error("no result processor")), context);
        co_return;
    }
    const QString text = result.transcriptionText.value_or(QString());
    const auto shared = std::make_shared<const StopRecordingResult>(result);
    std::optional<DictationOutcome> processed;
    if (!text.trimmed().isEmpty()) {
        SuccessfulTranscription input;
        input.finalText = text;
        input.result = shared;
        input.manager = manager;
        input.sessionStartTime = context.sessionStartTime;
        input.sessionId = context.observabilitySessionIdString;
        input.autoCopyEnabled = context.autoCopyEnabled;
        input.activationMode = context.activationMode;
        input.cachedEngine = context.cachedEngine;
        input.stopContext = stopContext;
        input.contentLanguage = context.contentLanguage;
        input.onboardingContext = context.onboardingContext;
        input.observabilitySessionId = context.observabilitySessionId;
        processed = co_await processor->processSuccessfulTranscription(std::move(input));
    } else {
        EmptyTranscriptionInput input;
        input.result = shared;
        input.manager = manager;
        input.stopContext = stopContext;
        input.observabilitySessionIdText = context.observabilitySessionIdString;
        input.observabilitySessionId = context.observabilitySessionId;
        input.activationMode = context.activationMode;
        input.cachedEngine = context.cachedEngine;
        input.activeAppName = context.appName;
        input.activeAppBundleId = context.appBundleId;
        if (context.sessionStartTime)
            input.secondsSinceSessionStart = double(context.sessionStartTime->msecsTo(m_clock.wallNow())) / 1000.0;
        processed = co_await processor->processEmptyTranscription(std::move(input));
    }
    if (ask(context.shouldAbort) || m_aborted) {
        call(context.discardEditCaptureRoute);
        co_return;
    }

    StopOutcomeValue outcome;
    QString insertedText;
    if (const DictationOutcome::Success* success = processed->success()) {
        insertedText = success->text;
        outcome.idleContext = success->idleContext;
        // A notice of the text's own whereabouts (the clipboard, a copy offer) goes first, then
        // what was not kept (a retry needs it kept), then a text only partly heard.
        if (result.notKept && outcome.idleContext == DictationIdleContext::clean())
            outcome.idleContext = DictationIdleContext::notKept(*result.notKept);
        else if (result.partialTextOnly && outcome.idleContext == DictationIdleContext::clean())
            outcome.idleContext = DictationIdleContext::partialText();
        outcome.transcriptionOutcome = TranscriptionOutcome::success(success->text);
        outcome.wordCount = success->wordCount;
        outcome.usedClipboardFallback = success->usedClipboardFallback;
        outcome.didInsertText = result.didInsertText;
        if (result.insertionReport) {
            outcome.targetBundleId = result.insertionReport->targetBundleId;
            outcome.targetProcessIdentifier = result.insertionReport->targetProcessIdentifier;
            outcome.targetElementIdentifier = result.insertionReport->targetElementIdentifier;
        }
        outcome.ownBundleId = m_ownBundleId;
        outcome.editCaptureServerSessionId = editCaptureServerSessionId(result);
        outcome.editCaptureInsertionAnchor = editCaptureInsertionAnchor(result.insertionReport);
        outcome.editCaptureAlreadyArmed = alreadyArmed;
    } else {
        const DictationIdleContext idle = processed->idleContext();
        outcome.idleContext = ask(context.hasNoMicSignalNow) && idle != DictationIdleContext::micDisconnected()
            ? DictationIdleContext::error(DictationError::noMicSignal)
            : idle;
        outcome.transcriptionOutcome = outcomeOfTerminalError(result.terminalSTTError);
        tellUnfinished(result, outcome);
    }

    // The route stays only for an arm the core loop may still ask for from the outcome.
    if (!outcome.targetBundleId || !outcome.didInsertText || outcome.editCaptureAlreadyArmed
        || outcome.targetBundleId == outcome.ownBundleId)
        call(context.discardEditCaptureRoute);
    if (processed->isSuccess() && processed->idleContext() == DictationIdleContext::micDisconnected()
        && context.onSpanOutcomeOverride)
        context.onSpanOutcomeOverride(TelemetrySpanOutcome::success);
    if (sessionLog)
        writeInsertionEntries(*sessionLog, result, outcome, insertedText, context);
    if (processed->isSuccess()) {
        m_logger.info(QStringLiteral("Dictation complete. %1 characters (%2 words).")
                          .arg(fdn::userPerceivedCharacterCount(insertedText))
                          .arg(outcome.wordCount));
        finishSessionLogLater(context.manager);
    }
    if (context.onPostInsertionStopCommitLatency)
        context.onPostInsertionStopCommitLatency(commitTimer.elapsedMilliseconds(m_clock));
    emitCommitted(std::move(outcome));
}

void StopController::commitTranscribeOnly(const StopRecordingResult& result, const StopExecutionContext& context,
                                          const ParkBenchTimer& commitTimer)
{
    call(context.discardEditCaptureRoute);
    StopOutcomeValue outcome;
    outcome.idleContext = ask(context.hasNoMicSignalNow) ? DictationIdleContext::error(DictationError::noMicSignal)
                                                         : DictationIdleContext::clean();
    const QString text = result.transcriptionText.value_or(QString());
    if (!text.trimmed().isEmpty()) {
        outcome.transcriptionOutcome = TranscriptionOutcome::success(text);
        outcome.wordCount = spaceSeparatedWordCount(text);
        outcome.ownBundleId = m_ownBundleId;
    } else {
        outcome.transcriptionOutcome = outcomeOfTerminalError(result.terminalSTTError);
        tellUnfinished(result, outcome);
    }
    finishSessionLogLater(context.manager);
    if (context.onPostInsertionStopCommitLatency)
        context.onPostInsertionStopCommitLatency(commitTimer.elapsedMilliseconds(m_clock));
    emitCommitted(std::move(outcome));
}

void StopController::commitFailure(const std::exception_ptr& error, const StopExecutionContext& context)
{
    call(context.discardEditCaptureRoute);
    const std::shared_ptr<DictationSessionLogging> sessionLog = context.manager ? context.manager->sessionLogger()
                                                                                : nullptr;
    // A stop that was superseded while recording stopped reports nothing.
    const bool superseded = ask(context.shouldAbort) || m_aborted;
    if (isBenignStopRace(error)) {
        m_logger.info(QStringLiteral("Stop called on already-stopped session (benign race) - cleaning up silently."));
        if (sessionLog)
            sessionLog->log(SessionLogCategory::session, QStringLiteral("Stop called on already-stopped session"),
                            {{QStringLiteral("errorType"), QStringLiteral("DictationSessionError")}});
        if (!superseded)
            emitCommitted(StopOutcomeValue{});
        return;
    }
    m_logger.error(QStringLiteral("stopDictation failed: ") + errorDescription(error));
    if (sessionLog)
        sessionLog->logError(QStringLiteral("stopDictation failed"), error);
    finishSessionLogLater(context.manager);
    if (superseded)
        return;
    if (context.onFailure)
        context.onFailure(error);
    StopOutcomeValue outcome;
    outcome.idleContext = DictationIdleContext::error(DictationError::transcriptionFailed);
    outcome.transcriptionOutcome = TranscriptionOutcome::sttError(SessionErrorValue(error));
    emitCommitted(std::move(outcome));
}

void StopController::writeInsertionEntries(DictationSessionLogging& sessionLog, const StopRecordingResult& result,
                                           const StopOutcomeValue& outcome, const QString& text,
                                           const StopExecutionContext& context) const
{
    const std::optional<InsertionReport>& report = result.insertionReport;
    SessionLogMetadata metadata{{QStringLiteral("didInsert"), flagText(result.didInsertText)},
                                {QStringLiteral("usedClipboardFallback"), flagText(outcome.usedClipboardFallback)},
                                {QStringLiteral("idleContext"), outcome.idleContext.description()}};
    if (report) {
        for (auto it = report->analyticsMetadata.cbegin(); it != report->analyticsMetadata.cend(); ++it)
            metadata.insert(QStringLiteral("report.") + it.key(), it.value());
        const QString tierKey = QStringLiteral("report.verification_tier");
        if (report->verificationTier && !metadata.contains(tierKey))
            metadata.insert(tierKey, *report->verificationTier);
        const QString lengthKey = QStringLiteral("report.pre_selection_length");
        if (report->preSelectionLength && !metadata.contains(lengthKey))
            metadata.insert(lengthKey, QString::number(*report->preSelectionLength));
    } else {
        metadata.insert(QStringLiteral("report"), QStringLiteral("nil"));
    }
    sessionLog.log(SessionLogCategory::insertion, QStringLiteral("Text insertion outcome"), metadata);

    std::optional<QString> insertionApp;
    if (report) {
        sessionLog.log(SessionLogCategory::insertion, QStringLiteral("Insertion report"),
                       {{QStringLiteral("summary"), report->pasteAttemptSummary()}});
        if (report->targetBundleId && m_localizedAppName)
            insertionApp = m_localizedAppName(*report->targetBundleId, QStringLiteral("coordinator.logInsertion"));
    }
    SessionLogMetadata inserted{{QStringLiteral("targetApp"), context.appName.value_or(QStringLiteral("unknown"))},
                                {QStringLiteral("success"), flagText(result.didInsertText)},
                                {QStringLiteral("chars"), QString::number(fdn::userPerceivedCharacterCount(text))},
                                {QStringLiteral("words"), QString::number(outcome.wordCount)}};
    if (insertionApp)
        inserted.insert(QStringLiteral("insertionApp"), *insertionApp);
    sessionLog.log(SessionLogCategory::insertion, QStringLiteral("Text inserted"), inserted);
    if (outcome.usedClipboardFallback)
        sessionLog.log(SessionLogCategory::insertion, QStringLiteral("Clipboard fallback - text insertion failed"), {});
}

} // namespace vorela
