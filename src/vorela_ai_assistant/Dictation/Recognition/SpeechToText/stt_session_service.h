#pragma once
// The speech-to-text service of one dictation, as the session manager, the recording executors
// and the session factory see it: it decides once at start whether the dictation runs on the
// cloud session or on the device, routes every chunk to the active session and gives the final
// transcript. One service serves one dictation and is not started again after finish or cancel.
// Called on the main thread; implementations serialise their own state. Every throwing member
// throws STTError only.

#include "Dictation/Recognition/SpeechToText/screen_context_capture_report.h"
#include "Dictation/Recognition/SpeechToText/stt_terminal_error_tracker.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "DictationSession/dictation_session_logger.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// What a fallback event says of the fallback, read when the attempt began.
struct STTFallbackTelemetry
{
    QString from;
    QString to;
    QString reason;
    std::int64_t chunksAvailable = 0;
    std::int64_t audioDurationMs = 0;

    friend bool operator==(const STTFallbackTelemetry&, const STTFallbackTelemetry&) = default;
};

// The speech-to-text telemetry sink. The dictation road hands it to the service and its fallback
// engine without calling it; the service and the engine record through it. Every operation
// returns at once and never fails; the defaults record nothing.
class DictationSTTObservability
{
public:
    virtual ~DictationSTTObservability() = default;

    virtual void startSucceeded(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/,
                                std::int64_t /*durationMs*/)
    {
    }
    virtual void startFailed(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/, QString /*strategy*/,
                             STTError /*error*/)
    {
    }
    virtual void websocketConnectFailed(QUuid /*sessionId*/, QString /*provider*/, STTError /*error*/) {}
    virtual void finishSucceeded(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/,
                                 std::int64_t /*durationMs*/, bool /*finalTextEmpty*/)
    {
    }
    virtual void finishFailed(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/, std::int64_t /*durationMs*/,
                              STTError /*error*/)
    {
    }
    virtual void finishTimeout(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/, std::int64_t /*timeoutMs*/)
    {
    }
    virtual void audioSummary(QUuid /*sessionId*/, QString /*provider*/, QString /*mode*/, bool /*backendVAD*/,
                              std::int64_t /*audioDurationMs*/, std::int64_t /*chunkCount*/,
                              STTWebSocketStats /*stats*/)
    {
    }
    virtual void fallbackAttempted(QUuid /*sessionId*/, STTFallbackTelemetry /*fallback*/) {}
    virtual void fallbackSucceeded(QUuid /*sessionId*/, STTFallbackTelemetry /*fallback*/, std::int64_t /*durationMs*/,
                                   bool /*textEmpty*/)
    {
    }
    // The error is absent when the fallback failed without one (skipped, every chunk failed).
    virtual void fallbackFailed(QUuid /*sessionId*/, STTFallbackTelemetry /*fallback*/, std::int64_t /*durationMs*/,
                                std::optional<STTError> /*error*/)
    {
    }
    virtual void screenContextCaptured(QUuid /*sessionId*/, ScreenContextCaptureReport /*report*/) {}
};

class STTSessionServicing
{
public:
    virtual ~STTSessionServicing() = default;

    // Fails with sessionAlreadyStarted on a second call, or with the offline engine's error
    // (offlineModelNotAvailable, speechRecognitionNotAuthorized, offlineRecognizerUnavailable)
    // when no session could be started.
    virtual QCoro::Task<void> start() = 0;
    // Processed chunks; empty text when the chunk is skipped (cloud dictation with the server's
    // voice activity).
    virtual QCoro::Task<QString> processChunk(DictationChunkInfo chunk) = 0;
    virtual QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) = 0;
    // Raw transport chunks, bounded by the service's send time-out; nothing offline.
    virtual QCoro::Task<void> processTransportChunk(DictationChunkInfo chunk) = 0;
    virtual QCoro::Task<void> processFinalTransportChunk(DictationChunkInfo chunk) = 0;
    // The final text after the user's dictionary, untrimmed.
    virtual QCoro::Task<QString> finish() = 0;
    // Never fails; also before start and twice.
    virtual QCoro::Task<void> cancel() = 0;

    // The cloud service's identifier of the session; absent on the device. Never fails.
    virtual QCoro::Task<std::optional<QString>> serverSessionId() = 0;
    // The dictation's session log, once the manager has made it.
    virtual QCoro::Task<void> setSessionLogger(std::shared_ptr<DictationSessionLogging> logger) = 0;
    virtual QCoro::Task<STTSessionTelemetryContext> sessionSummary() = 0;

    // Each of the two streams exists once, from the service's creation: the first call takes it
    // with everything buffered so far, a later call gets a stream that has ended.
    virtual fdn::AsyncStream<STTError> failureStream() = 0;
    virtual fdn::AsyncStream<VadActivityEvent> vadActivityStream() = 0;

    // What the session manager's stop asks besides. The defaults are a service without a cloud
    // session and without an on-device replay.
    // Tells the cloud session that the microphone has stopped.
    virtual QCoro::Task<void> recordingDidStop() { co_return; }
    // A piece of the recording as it is captured, for an on-device session that recognises
    // while the key is held.
    virtual void hearLiveAudio(const DictationChunkInfo& /*piece*/) {}
    // The final transcript did not come within `timeoutMs`.
    virtual void recordFinishTimeout(std::int64_t /*timeoutMs*/) {}
    // An online failure mid-session asks for the whole dictation to be replayed on the device.
    virtual bool requiresFullReplay() const { return false; }
    // Whether the last finish answered only the partial text of a session whose final did not come.
    virtual bool lastFinishDegradedToPartials() const { return false; }
    // Re-transcribes the saved chunks on the device; the text after the dictionary, or nothing.
    virtual QCoro::Task<std::optional<QString>> recoverOffline(std::vector<DictationChunkInfo> /*chunks*/)
    {
        co_return std::nullopt;
    }
    // Loads the on-device recognizer recoverOffline would use, when it is not loaded yet;
    // returns once it is ready or cannot be. Never fails.
    virtual QCoro::Task<void> prepareOfflineRecovery() { co_return; }
    // A count that grows while recoverOffline's recognizer works through audio; 0 when none tells.
    virtual std::int64_t offlineRecoveryProgress() const { return 0; }
    // The user's dictionary and the formatting, for a text assembled from chunk transcripts.
    virtual QString applyPipeline(const QString& text,
                                  std::optional<STTSessionMode> /*modeOverride*/ = std::nullopt) const
    {
        return text;
    }
    // The name of the source of the last result; "Unknown" before any.
    virtual QString lastSessionSourceName() const { return QStringLiteral("Unknown"); }
    // The dictation's tracker of the error that ended its online recognition.
    virtual std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker() const { return nullptr; }
    // Seconds the cloud session spent capturing the screen context; none without one.
    virtual QCoro::Task<std::optional<double>> screenContextCaptureDuration() { co_return std::nullopt; }
};

} // namespace vorela
