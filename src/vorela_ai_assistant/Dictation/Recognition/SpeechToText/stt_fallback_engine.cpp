#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"

#include "Dictation/Recognition/SpeechToText/stt_error_support.h"

#include "Foundation/attempt.h"
#include "Foundation/log.h"

#include <cmath>
#include <limits>

namespace vorela {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.STTFallbackEngine"));
    return instance;
}

// "%.1f", with negative infinity as "-inf".
QString levelText(double level)
{
    if (std::isinf(level))
        return level < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return QString::asprintf("%.1f", level);
}

std::int64_t audioDurationMs(const std::vector<DictationChunkInfo>& chunks)
{
    double seconds = 0;
    for (const auto& chunk : chunks)
        seconds += chunk.endTime - chunk.startTime;
    const double milliseconds = std::trunc(seconds * 1000.0);
    return std::isfinite(milliseconds) ? static_cast<std::int64_t>(milliseconds) : 0;
}

void logTo(DictationSessionLogging* sessionLogger, SessionLogCategory category, const QString& message,
           const SessionLogMetadata& metadata = {})
{
    if (sessionLogger)
        sessionLogger->log(category, message, metadata);
}

} // namespace

STTFallbackEngine::STTFallbackEngine(STTServiceBundle bundle, QUuid sessionId,
                                     std::shared_ptr<DictationSTTObservability> observability,
                                     std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker,
                                     ChunkLevelMeasure measureLevel, fdn::Clock* clock,
                                     ChunkSpeechDetecting detectSpeech)
    : m_bundle(std::move(bundle))
    , m_sessionId(sessionId)
    , m_observability(std::move(observability))
    , m_terminalErrorTracker(std::move(terminalErrorTracker))
    , m_measureLevel(std::move(measureLevel))
    , m_clock(clock)
    , m_detectSpeech(std::move(detectSpeech))
{
}

OfflineRecovery STTFallbackEngine::asRecovery() const
{
    const STTFallbackEngine engine = *this;
    return [engine](std::vector<DictationChunkInfo> chunks, bool startedOnline,
                    std::shared_ptr<DictationSessionLogging> sessionLogger,
                    std::function<QCoro::Task<QString>(QString)> applyOfflinePipeline) {
        return engine.transcribeOffline(std::move(chunks), startedOnline, std::move(sessionLogger),
                                        std::move(applyOfflinePipeline));
    };
}

QCoro::Task<bool> STTFallbackEngine::holdsSpeech(std::vector<DictationChunkInfo> chunks,
                                                 std::shared_ptr<DictationSessionLogging> sessionLogger) const
{
    // The engine is a value: keep what the steps below need in this frame.
    const ChunkLevelMeasure measureLevel = m_measureLevel;
    const ChunkSpeechDetecting detectSpeech = m_detectSpeech;
    double highest = -std::numeric_limits<double>::infinity();
    for (const auto& chunk : chunks) {
        // A chunk that cannot be measured may hold speech.
        if (!chunk.audioFilePath || !measureLevel)
            co_return true;
        const std::optional<double> level = measureLevel(*chunk.audioFilePath);
        if (!level || *level >= speechFloorDBFS)
            co_return true;
        highest = std::max(highest, *level);
    }
    // The floor is for audio without speech: quiet speech the detector hears is replayed.
    if (detectSpeech) {
        for (const auto& chunk : chunks) {
            if (!co_await detectSpeech(chunk))
                continue;
            logTo(sessionLogger.get(), SessionLogCategory::stt,
                  QStringLiteral("fallbackTranscribeOffline below speech floor - voice detector heard speech"),
                  {{QStringLiteral("rmsDBFS"), levelText(highest)},
                   {QStringLiteral("floorDBFS"), levelText(speechFloorDBFS)},
                   {QStringLiteral("chunkIndex"), QString::number(chunk.index)}});
            co_return true;
        }
    }
    logTo(sessionLogger.get(), SessionLogCategory::stt,
          QStringLiteral("fallbackTranscribeOffline skipped - audio below speech floor"),
          {{QStringLiteral("rmsDBFS"), levelText(highest)}, {QStringLiteral("floorDBFS"), levelText(speechFloorDBFS)}});
    co_return false;
}

QCoro::Task<std::optional<OfflineRecoveryResult>> STTFallbackEngine::transcribeOffline(
    std::vector<DictationChunkInfo> chunks, bool startedOnline, std::shared_ptr<DictationSessionLogging> sessionLogger,
    std::function<QCoro::Task<QString>(QString)> applyOfflinePipeline) const
{
    // The engine is a value: keep what the steps below need in this frame.
    const STTFallbackEngine self = *this;
    fdn::Clock& clock = self.m_clock ? *self.m_clock : fdn::defaultClock();
    const fdn::ContinuousInstant startedAt = clock.continuousNow();
    const auto elapsedMs = [&clock, startedAt] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.continuousNow() - startedAt).count();
    };
    DictationSessionLogging* log = sessionLogger.get();
    const auto chunkCount = static_cast<std::int64_t>(chunks.size());
    logger().info(QStringLiteral("Attempting offline fallback transcription for ") + QString::number(chunkCount)
                  + QStringLiteral(" chunks"));
    logTo(log, SessionLogCategory::stt, QStringLiteral("fallbackTranscribeOffline entry"),
          {{QStringLiteral("chunkCount"), QString::number(chunkCount)}});

    const std::shared_ptr<STTSession> offline = self.m_bundle.offlineSession;
    STTFallbackTelemetry telemetry;
    telemetry.from = startedOnline ? self.m_bundle.onlineSession->providerName() : offline->providerName();
    telemetry.to = offline->providerName();
    telemetry.reason = QStringLiteral("offline_transcribe_recovery");
    telemetry.chunksAvailable = chunkCount;
    telemetry.audioDurationMs = audioDurationMs(chunks);
    const auto& sink = self.m_observability;
    if (sink)
        sink->fallbackAttempted(self.m_sessionId, telemetry);

    if (!co_await self.holdsSpeech(chunks, sessionLogger)) {
        if (sink)
            sink->fallbackFailed(self.m_sessionId, telemetry, elapsedMs(), std::nullopt);
        co_return std::optional<OfflineRecoveryResult>();
    }

    const auto keepIfTerminal = [&self](const STTError& error) {
        if (isTerminalOfflineError(error) && self.m_terminalErrorTracker)
            self.m_terminalErrorTracker->record(error);
    };
    const OfflineRecoveryResult failed;

    logTo(log, SessionLogCategory::stt, QStringLiteral("Attempting offline fallback transcription"),
          {{QStringLiteral("chunks"), QString::number(chunkCount)}});
    logTo(log, SessionLogCategory::stt, QStringLiteral("fallbackTranscribeOffline cancelling offlineSession"));
    co_await offline->cancel();
    logTo(log, SessionLogCategory::stt, QStringLiteral("fallbackTranscribeOffline starting offlineSession"));
    auto startCall = [&] { return offline->start(); };
    std::exception_ptr failure = co_await fdn::attempt(startCall);
    if (failure) {
        const STTError error = sttErrorOf(failure);
        keepIfTerminal(error);
        logger().error(QStringLiteral("Offline fallback failed to start: ") + error.errorDescription());
        logTo(log, SessionLogCategory::error, QStringLiteral("Offline fallback start failed"), sttErrorMetadata(error));
        if (sink)
            sink->fallbackFailed(self.m_sessionId, telemetry, elapsedMs(), error);
        co_return failed;
    }

    bool anyChunkSucceeded = false;
    for (const auto& chunk : chunks) {
        // Nothing to read: it neither counts as a failure nor ends the replay.
        if (!chunk.audioFilePath || chunk.audioFilePath->isEmpty()) {
            logTo(log, SessionLogCategory::stt, QStringLiteral("Offline fallback chunk skipped - no audio file"),
                  {{QStringLiteral("chunkIndex"), QString::number(chunk.index)}});
            continue;
        }
        failure = nullptr;
        auto processChunkCall = [&] { return offline->processChunk(chunk); };
        failure = co_await fdn::attempt(processChunkCall);
        if (!failure) {
            anyChunkSucceeded = true;
            continue;
        }
        const STTError error = sttErrorOf(failure);
        keepIfTerminal(error);
        logger().error(QStringLiteral("Offline fallback failed on chunk ") + QString::number(chunk.index)
                       + QStringLiteral(": ") + error.errorDescription());
        logTo(log, SessionLogCategory::stt, QStringLiteral("Offline fallback chunk failed"),
              {{QStringLiteral("error"), error.errorDescription()},
               {QStringLiteral("chunkIndex"), QString::number(chunk.index)}});
    }
    if (!anyChunkSucceeded) {
        logger().warning(QStringLiteral("Offline fallback: all chunks failed"));
        logTo(log, SessionLogCategory::error, QStringLiteral("Offline fallback failed - all chunks failed"));
        co_await offline->cancel();
        if (sink)
            sink->fallbackFailed(self.m_sessionId, telemetry, elapsedMs(), std::nullopt);
        co_return failed;
    }

    QString raw;
    failure = nullptr;
    auto finishCall = [&] { return offline->finish(); };
    auto finishAttempt = co_await fdn::attempt(finishCall);
    failure = std::move(finishAttempt).into(raw);
    if (failure) {
        const STTError error = sttErrorOf(failure);
        keepIfTerminal(error);
        logger().error(QStringLiteral("Offline fallback finish() failed: ") + error.errorDescription());
        logTo(log, SessionLogCategory::error, QStringLiteral("fallbackTranscribeOffline finish failed"),
              sttErrorMetadata(error));
        co_await offline->cancel();
        if (sink)
            sink->fallbackFailed(self.m_sessionId, telemetry, elapsedMs(), error);
        co_return failed;
    }

    const QString sourceName = offline->displayName() + QStringLiteral(" (offline fallback)");
    QString text = raw;
    if (applyOfflinePipeline)
        text = co_await applyOfflinePipeline(raw);
    logger().info(QStringLiteral("Offline fallback transcription succeeded (") + QString::number(text.size())
                  + QStringLiteral(" chars)"));
    logTo(log, SessionLogCategory::stt, QStringLiteral("fallbackTranscribeOffline finished"),
          {{QStringLiteral("textLength"), QString::number(text.size())}, {QStringLiteral("sourceName"), sourceName}});
    if (sink)
        sink->fallbackSucceeded(self.m_sessionId, telemetry, elapsedMs(), text.isEmpty());
    OfflineRecoveryResult result;
    if (!text.isEmpty())
        result.text = text;
    result.sourceName = sourceName;
    co_return result;
}

} // namespace vorela
