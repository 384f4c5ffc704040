// The empty-transcription road of the result processor: what the user sees after a dictation
// that gave no text, whether its stored session is worth keeping for a retry, and its reports.

#include "Dictation/Results/Processor/dictation_result_processor.h"

#include "Dictation/Contracts/Results/empty_transcription_classifying.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"

#include "ShortcutsKit/carbon_hot_key_eligibility.h"
#include "ShortcutsKit/key_combo.h"

#include <cmath>

namespace vorela {

using screenshot::SecureInputCause;

namespace {

// Stops shorter than this, recording and session alike, were taps, not dictations.
constexpr double tapSeconds = 0.3;
// The fn key, which alone is no shortcut.
constexpr int functionKeyCode = 63;

double audioSeconds(const StopRecordingResult& result)
{
    if (result.audioData.isEmpty() || result.channels <= 0 || !(result.sampleRate > 0))
        return 0;
    return double(result.audioData.size()) / (double(result.channels) * result.sampleRate * 2.0);
}

std::optional<qint64> wholeMillisecondsOf(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    if (!std::isfinite(milliseconds))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(milliseconds));
}

} // namespace

bool secureInputUndeliverable(const ShortcutsKit::KeyCombo& combo)
{
    if (combo.isModifierOnly() || combo.doubledModifiers())
        return false;
    if ((combo.keyCode() == 0 || combo.keyCode() == functionKeyCode) && combo.modifiers() == 0)
        return false;
    return ShortcutsKit::CarbonHotKeyEligibility::rejection(combo, true).has_value();
}

QCoro::Task<DictationOutcome> DictationResultProcessor::processEmptyTranscription(EmptyTranscriptionInput input)
{
    const std::shared_ptr<const StopRecordingResult> result = input.result ? input.result
                                                                           : std::make_shared<StopRecordingResult>();
    const std::shared_ptr<DictationSessionManaging> manager = input.manager;
    const auto overlapped = [this] {
        return m_services.secureInputOverlappedSession && m_services.secureInputOverlappedSession();
    };
    const auto tell = [this](SecureInputCause cause) {
        if (m_services.onSecureInputCause)
            m_services.onSecureInputCause(cause);
    };

    // A missing model or permission is the user's next step, not a failed dictation.
    if (result->terminalSTTError) {
        switch (result->terminalSTTError->errorCase()) {
        case STTError::Case::offlineModelNotAvailable:
        case STTError::Case::offlineRecognizerUnavailable:
            co_return DictationOutcome::EmptyTranscription{
                DictationIdleContext::error(DictationError::offlineModelNotAvailable)};
        case STTError::Case::speechRecognitionNotAuthorized:
            co_return DictationOutcome::EmptyTranscription{
                DictationIdleContext::error(DictationError::speechRecognitionPermissionDenied)};
        default:
            break;
        }
    }

    const bool clean = input.stopContext == DictationIdleContext::clean();
    if (overlapped()) {
        if (manager)
            co_await manager->purgePersistedSession();
        const std::optional<InsertionReport>& report = result->insertionReport;
        const SecureInputCause cause = secureInputCause(report ? report->secureInputFieldAssessment : std::nullopt,
                                                        report ? report->targetBundleId : std::nullopt);
        if (cause == SecureInputCause::focusedFieldIsSecure) {
            tell(cause);
            if (clean)
                co_return DictationOutcome::EmptyTranscription{DictationIdleContext::secureInputBlocked()};
        }
    }
    if (clean && input.activationMode == DictationActivationMode::hold && overlapped()
        && m_services.handsFreeUndeliverableDuringSecureInput && m_services.handsFreeUndeliverableDuringSecureInput()) {
        tell(SecureInputCause::handsFreeUndeliverable);
        co_return DictationOutcome::EmptyTranscription{DictationIdleContext::secureInputBlocked()};
    }
    if (clean && audioSeconds(*result) < tapSeconds && input.secondsSinceSessionStart
        && *input.secondsSinceSessionStart < tapSeconds)
        co_return DictationOutcome::EmptyTranscription{DictationIdleContext::clean()};

    // Without a classifier nothing proves the audio empty, so it is kept for a retry.
    // Awaited apart from the choice: g++ 12 miscompiles a co_await inside ?:.
    EmptyTranscriptionVerdict verdict = EmptyTranscriptionVerdict::speechPresent;
    if (m_services.emptyTranscriptionClassifier) {
        const EmptyTranscriptionVerdict classified = co_await m_services.emptyTranscriptionClassifier->classify(
            result->audioData, result->sampleRate, int(result->channels));
        verdict = classified;
    }

    const QString engineName = DictationFlow::displayName(
        input.cachedEngine == DictationFlow::DictationEngine::parakeetMultilingual
            ? DictationFlow::DictationEngine::parakeetMultilingual
            : DictationFlow::DictationEngine::vorelaCloud);
    const QString sessionIdText = input.observabilitySessionIdText.value_or(QString());
    const std::exception_ptr failure = std::make_exception_ptr(EmptyTranscriptionError());
    DictationEventTracking* tracker = m_services.eventTracker.get();

    if (tracker && result->didSTTFallback) {
        const DictationResultReportSession session{sessionIdText, result->cloudSessionId, input.observabilitySessionId,
                                                   input.activationMode, result->usedSTTEngine.value_or(engineName)};
        tracker->trackFallback(session, result->sttFallbackReason, fallbackSourceLabel(result->sttStartMode));
    }
    // Emptiness is the voice-activity detector's call: a room's noise is no speech, and nothing of
    // it is worth a retry. Only a microphone that gave no signal at all is told as such.
    const bool noSignal = verdict == EmptyTranscriptionVerdict::noAudio
        || verdict == EmptyTranscriptionVerdict::silentAudio;
    const bool noSpeech = noSignal || verdict == EmptyTranscriptionVerdict::noSpeech;
    // Speech the live detector heard and the recogniser ran out of time on outweighs this verdict
    // over the whole recording: it stays for a retry, as the user is told.
    const bool dropped = noSpeech && !result->transcriptionUnfinished
        && input.stopContext != DictationIdleContext::micDisconnected();
    // A problem report carries the session's log and audio: a dictation that goes files none, or
    // it would outlive its row where the user can neither see nor delete it.
    if (m_services.failureReporter && !dropped)
        m_services.failureReporter->report(std::nullopt, failure, manager, input.activeAppName, input.activeAppBundleId,
                                           engineName);
    if (tracker) {
        DictationPipelineErrorReport pipeline;
        pipeline.stage = QStringLiteral("commit");
        pipeline.code = reason(verdict);
        pipeline.message = QString::fromLatin1(EmptyTranscriptionError().what());
        pipeline.sessionIdText = sessionIdText;
        pipeline.mode = input.activationMode;
        pipeline.durationSeconds = result->duration;
        pipeline.serverSessionId = result->cloudSessionId;
        pipeline.engine = engineName;
        pipeline.scopeSessionId = input.observabilitySessionId;
        tracker->trackPipelineError(pipeline);
        tracker->trackDictationFailed(QStringLiteral("empty_transcription"), nullptr, input.observabilitySessionId,
                                      input.activationMode, engineName, wholeMillisecondsOf(result->duration));
    }

    if (dropped) {
        if (manager)
            co_await manager->purgePersistedSession();
        co_return DictationOutcome::EmptyTranscription{
            clean && noSignal ? DictationIdleContext::error(DictationError::noMicSignal) : input.stopContext};
    }
    co_return DictationOutcome::EmptyTranscription{input.stopContext};
}

} // namespace vorela
