#pragma once
// The speech-to-text service of one dictation: it decides once at start whether the dictation
// runs on the cloud session or on the device, switches to the device when the cloud cannot start
// or the network goes, routes each chunk to the active session, marks the dictation for an
// on-device replay of its saved chunks after an online failure, and ends with the final text
// after the user's dictionary. Main thread: every member is called there and every session
// resumes there; the state is touched by one coroutine at a time between suspensions.

#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/Recognition/SpeechToText/once_taken_stream.h"
#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"
#include "Dictation/Recognition/SpeechToText/stt_network_monitoring.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Recognition/SpeechToText/stt_terminal_error_tracker.h"
#include "TranscriptFormatting/transcript_formatter.h"

#include "Foundation/clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// The operation whose online failure is reported.
enum class STTFailureSite {
    processChunk,
    processFinalChunk,
    processTransportChunk,
    processFinalTransportChunk,
    finish
};

constexpr std::array<std::string_view, 5> fdnRawValues(const STTFailureSite*)
{
    return {"processChunk", "processFinalChunk", "processTransportChunk", "processFinalTransportChunk", "finish"};
}

// What one dictation's service runs with, as its makers (the session factory, the retry) decide it.
struct STTSessionServiceSettings
{
    STTServiceBundle bundle{};
    // The cloud engine was chosen.
    bool preferOnline = true;
    // The cloud engine with the server's voice activity: processed chunks are skipped online.
    bool useBackendVAD = false;
    fdn::Duration transportSendTimeout = std::chrono::seconds(5);
    DictionaryContextSnapshot userDictionaryContext{};
    std::optional<TranscriptFormatting::FormattingContext> formattingContext{};
    QUuid sessionId{};
    // "Vorela Cloud" or "Vorela On Device".
    QString engineName{};
    QString strategyName = QStringLiteral("processedSTT");
    std::shared_ptr<DictationSTTObservability> observability{};
    std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker{};
};

struct STTSessionServiceConfiguration : STTSessionServiceSettings
{
    std::shared_ptr<STTNetworkMonitoring> networkMonitor{};
    // Usually an STTFallbackEngine over the same bundle, session id, sink and tracker; absent:
    // recoverOffline gives nothing.
    OfflineRecovery offlineRecovery{};
    // Absent: the default clock.
    fdn::Clock* clock = nullptr;
};

class STTSessionService final : public STTSessionServicing, public std::enable_shared_from_this<STTSessionService>
{
public:
    // Held as a shared pointer: the network observer and the voice-activity forwarding hold it weakly.
    static std::shared_ptr<STTSessionService> make(STTSessionServiceConfiguration configuration);
    ~STTSessionService() override;

    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override;
    QCoro::Task<void> processTransportChunk(DictationChunkInfo chunk) override;
    QCoro::Task<void> processFinalTransportChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<std::optional<QString>> serverSessionId() override;
    QCoro::Task<void> setSessionLogger(std::shared_ptr<DictationSessionLogging> logger) override;
    QCoro::Task<STTSessionTelemetryContext> sessionSummary() override;
    fdn::AsyncStream<STTError> failureStream() override;
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override;

    // The active session once start has completed; fails with sessionNotStarted before start,
    // after finish or cancel, and when no session could be started.
    QCoro::Task<std::shared_ptr<STTSession>> withActiveSession(QString operation, std::int64_t chunkIndex);
    // Marks the dictation for an on-device replay of its saved chunks (online only, first time).
    void handleOnlineFailure(STTFailureSite site, const STTError& error);
    // Re-transcribes the saved chunks on the device; the text after the dictionary, or nothing.
    QCoro::Task<std::optional<QString>> recoverOffline(std::vector<DictationChunkInfo> chunks) override;
    // The on-device session's recognizer loaded; nothing without a recovery.
    QCoro::Task<void> prepareOfflineRecovery() override;
    // The on-device session's.
    std::int64_t offlineRecoveryProgress() const override;
    // The user's dictionary (offline transcripts only) and the formatting.
    QString applyPipeline(const QString& text,
                          std::optional<STTSessionMode> modeOverride = std::nullopt) const override;
    void recordFinishTimeout(std::int64_t timeoutMs) override;
    // Tells the online session that the microphone stopped; its failure is only logged.
    QCoro::Task<void> recordingDidStop() override;
    // Given to the on-device session once it is the one started; kept until the start has chosen.
    void hearLiveAudio(const DictationChunkInfo& piece) override;
    QString lastSessionSourceName() const override { return m_lastSessionSourceName; }
    std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker() const override
    {
        return m_configuration.terminalErrorTracker;
    }
    // The cloud session's, when it is one.
    QCoro::Task<std::optional<double>> screenContextCaptureDuration() override;
    QString currentProviderName() const;

    bool requiresFullReplay() const override { return m_requiresFullReplay; }
    bool lastFinishDegradedToPartials() const override { return m_finishDegradedToPartials; }
    std::optional<STTSessionMode> mode() const { return m_mode; }
    bool didFallback() const { return m_didFallback; }
    std::optional<QString> fallbackReason() const { return m_fallbackReason; }
    std::int64_t processedChunkCount() const { return m_processedChunkCount; }
    std::int64_t processedAudioDurationMs() const { return m_processedAudioDurationMs; }
    // Released once the finish's audio summary has been recorded (for tests and shutdown).
    fdn::AnyTask audioSummaryTask() const { return m_audioSummaryTask; }

private:
    // The start has settled its engine: the live audio kept so far goes to the on-device session
    // or is dropped.
    void chooseLiveAudio(bool toDevice);
    explicit STTSessionService(STTSessionServiceConfiguration configuration);

    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;
    fdn::Clock& clock() const;
    std::int64_t millisecondsSince(fdn::ContinuousInstant since) const;
    QCoro::Task<void> waitUntilReady(std::int64_t chunkIndex);
    void markStartCompleted();
    void switchToOffline(const QString& reason);
    QCoro::Task<void> attemptOfflineFallbackAtStart(fdn::ContinuousInstant startedAt);
    void startNetworkObserver();
    QCoro::Task<void> handleNetworkLoss();
    STTFallbackTelemetry fallbackTelemetry(const QString& reason, bool fromOnline) const;
    QCoro::Task<void> startNetworkDiagnostics(bool wait);
    QCoro::Task<QString> routeProcessed(QString operation, DictationChunkInfo chunk, bool final);
    QCoro::Task<void> routeTransport(QString operation, DictationChunkInfo chunk, bool final);
    std::int64_t recordProcessedChunk(const DictationChunkInfo& chunk);
    QCoro::Task<std::optional<QString>> refreshWebSocketStats(const std::shared_ptr<STTSession>& session);
    void captureScreenContextTelemetry();
    void startVadActivityForwarding();
    void finishVadActivityForwarding();
    void tearDown();
    void startAudioSummary(const QString& provider, const QString& modeText);

    STTSessionServiceConfiguration m_configuration;
    OnceTakenStream<STTError> m_failures;
    OnceTakenStream<VadActivityEvent> m_vadActivity;
    std::shared_ptr<DictationSessionLogging> m_sessionLogger;
    QString m_lastSessionSourceName = QStringLiteral("Unknown");
    std::optional<STTSessionMode> m_lastSessionMode;
    std::shared_ptr<STTSession> m_activeSession;
    std::optional<STTSessionMode> m_mode;
    bool m_startedOnline = false;
    bool m_didFallback = false;
    std::optional<QString> m_fallbackReason;
    bool m_requiresFullReplay = false;
    bool m_finishDegradedToPartials = false;
    bool m_isStarted = false;
    bool m_isFinished = false;
    bool m_startCompleted = false;
    // The live audio heard before the start chose its engine, whether it has chosen, and whether
    // the on-device session it started hears it.
    std::vector<DictationChunkInfo> m_liveAudioBeforeChoice;
    bool m_liveAudioChosen = false;
    bool m_liveAudioToDevice = false;
    fdn::OneShot<bool> m_startCompletedSignal;
    std::int64_t m_startWaiters = 0;
    std::optional<STTWebSocketStats> m_lastWebSocketStats;
    std::int64_t m_processedChunkCount = 0;
    std::int64_t m_processedAudioDurationMs = 0;
    fdn::TaskSlot m_networkObserverTask;
    fdn::TaskSlot m_vadActivityDrainTask;
    bool m_vadActivityFinished = false;
    fdn::AnyTask m_audioSummaryTask;
    fdn::TaskGroup m_backgroundTasks;
};

} // namespace vorela
