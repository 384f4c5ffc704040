#include "Dictation/SpeechToText/testing/stt_service_doubles.h"

#include "Foundation/testing/log_capture.h"

#include <gtest/gtest.h>

namespace vorela::stt_testing {

std::shared_ptr<fdn::testing::CapturedLogLines> capturedProcessLog()
{
    static const std::shared_ptr<fdn::testing::CapturedLogLines> lines = [] {
        auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
        return captured;
    }();
    return lines;
}

QCoro::Task<bool> ScriptedNetworkMonitor::isConnected()
{
    const bool answer = connected;
    co_return answer;
}

QCoro::Task<bool> ScriptedNetworkMonitor::isConnectedNow()
{
    const bool answer = connectedNow;
    co_return answer;
}

QCoro::Task<void> ScriptedNetworkMonitor::logNetworkDiagnostics(std::shared_ptr<DictationSessionLogging> sessionLogger)
{
    ++diagnosticsRuns;
    if (sessionLogger)
        sessionLogger->log(SessionLogCategory::network, QStringLiteral("Network snapshot"), {});
    co_return;
}

QStringList RecordingSTTObservability::names() const
{
    QStringList result;
    for (const auto& event : events)
        result.append(event.name);
    return result;
}

const RecordingSTTObservability::Event& RecordingSTTObservability::first(const QString& name) const
{
    for (const auto& event : events) {
        if (event.name == name)
            return event;
    }
    ADD_FAILURE() << "no event " << name.toStdString();
    static const Event none;
    return none;
}

void RecordingSTTObservability::add(QString name, QUuid sessionId, QVariantMap attributes,
                                    std::optional<STTError> error)
{
    events.push_back({std::move(name), sessionId, std::move(attributes), std::move(error)});
}

void RecordingSTTObservability::startSucceeded(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs)
{
    add(QStringLiteral("stt.start.succeeded"), sessionId,
        {{QStringLiteral("stt.provider"), provider},
         {QStringLiteral("stt.mode"), mode},
         {QStringLiteral("duration_ms"), qint64(durationMs)}});
}

void RecordingSTTObservability::startFailed(QUuid sessionId, QString provider, QString mode, QString strategy,
                                            STTError error)
{
    add(QStringLiteral("stt.start.failed"), sessionId,
        {{QStringLiteral("stt.provider"), provider},
         {QStringLiteral("stt.mode"), mode},
         {QStringLiteral("stt.strategy"), strategy}},
        error);
}

void RecordingSTTObservability::websocketConnectFailed(QUuid sessionId, QString provider, STTError error)
{
    add(QStringLiteral("stt.websocket.connect.failed"), sessionId, {{QStringLiteral("stt.provider"), provider}}, error);
}

void RecordingSTTObservability::finishSucceeded(QUuid sessionId, QString provider, QString mode,
                                                std::int64_t durationMs, bool finalTextEmpty)
{
    add(QStringLiteral("stt.finish.succeeded"), sessionId,
        {{QStringLiteral("stt.provider"), provider},
         {QStringLiteral("stt.mode"), mode},
         {QStringLiteral("duration_ms"), qint64(durationMs)},
         {QStringLiteral("final_text_empty"), finalTextEmpty}});
}

void RecordingSTTObservability::finishFailed(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs,
                                             STTError error)
{
    add(QStringLiteral("stt.finish.failed"), sessionId,
        {{QStringLiteral("stt.provider"), provider},
         {QStringLiteral("stt.mode"), mode},
         {QStringLiteral("duration_ms"), qint64(durationMs)}},
        error);
}

void RecordingSTTObservability::finishTimeout(QUuid sessionId, QString provider, QString mode, std::int64_t timeoutMs)
{
    add(QStringLiteral("stt.finish.timeout"), sessionId,
        {{QStringLiteral("stt.provider"), provider},
         {QStringLiteral("stt.mode"), mode},
         {QStringLiteral("stt.timeout_ms"), qint64(timeoutMs)}});
}

void RecordingSTTObservability::audioSummary(QUuid sessionId, QString provider, QString mode, bool backendVAD,
                                             std::int64_t audioDurationMs, std::int64_t chunkCount,
                                             STTWebSocketStats stats)
{
    QVariantMap attributes{{QStringLiteral("stt.provider"), provider},
                           {QStringLiteral("stt.mode"), mode},
                           {QStringLiteral("audio.backend_vad"), backendVAD},
                           {QStringLiteral("audio.duration_ms"), qint64(audioDurationMs)},
                           {QStringLiteral("chunks.saved"), qint64(chunkCount)},
                           {QStringLiteral("chunks.sent"), qint64(stats.audioChunksSent)},
                           {QStringLiteral("ws.send_failures"), qint64(stats.sendFailures)},
                           {QStringLiteral("ws.opus_fallbacks"), qint64(stats.opusFallbacks)},
                           {QStringLiteral("ws.bytes_sent"), qint64(stats.totalBytesSent)},
                           {QStringLiteral("ws.final_chunk_sent"), stats.finalChunkSent}};
    if (stats.cloudSessionId && !stats.cloudSessionId->isEmpty())
        attributes.insert(QStringLiteral("ws.cloud_session_id"), *stats.cloudSessionId);
    add(QStringLiteral("stt.audio.summary"), sessionId, std::move(attributes));
}

namespace {
QVariantMap fallbackAttributes(const QString& outcome, const STTFallbackTelemetry& fallback)
{
    return {{QStringLiteral("flow.outcome"), outcome},
            {QStringLiteral("fallback.from"), fallback.from},
            {QStringLiteral("fallback.to"), fallback.to},
            {QStringLiteral("fallback.reason"), fallback.reason},
            {QStringLiteral("chunks.available"), qint64(fallback.chunksAvailable)},
            {QStringLiteral("audio.duration_ms"), qint64(fallback.audioDurationMs)}};
}
} // namespace

void RecordingSTTObservability::fallbackAttempted(QUuid sessionId, STTFallbackTelemetry fallback)
{
    add(QStringLiteral("stt.fallback.attempted"), sessionId, fallbackAttributes(QStringLiteral("attempted"), fallback));
}

void RecordingSTTObservability::fallbackSucceeded(QUuid sessionId, STTFallbackTelemetry fallback,
                                                  std::int64_t durationMs, bool textEmpty)
{
    QVariantMap attributes = fallbackAttributes(QStringLiteral("succeeded"), fallback);
    attributes.insert(QStringLiteral("fallback.duration_ms"), qint64(durationMs));
    attributes.insert(QStringLiteral("fallback.text_empty"), textEmpty);
    add(QStringLiteral("stt.fallback.succeeded"), sessionId, std::move(attributes));
}

void RecordingSTTObservability::fallbackFailed(QUuid sessionId, STTFallbackTelemetry fallback, std::int64_t durationMs,
                                               std::optional<STTError> error)
{
    QVariantMap attributes = fallbackAttributes(QStringLiteral("failed"), fallback);
    attributes.insert(QStringLiteral("fallback.duration_ms"), qint64(durationMs));
    add(QStringLiteral("stt.fallback.failed"), sessionId, std::move(attributes), std::move(error));
}

void RecordingSTTObservability::screenContextCaptured(QUuid sessionId, ScreenContextCaptureReport report)
{
    QVariantMap attributes{
        {QStringLiteral("flow.stage"), QStringLiteral("screen_context")},
        {QStringLiteral("flow.outcome"), fdn::rawValue(report.metrics.outcome)},
        {QStringLiteral("duration_ms"), qint64(report.metrics.durationMs)},
        {QStringLiteral("context.visible_elements"), qint64(report.metrics.visibleElements)},
        {QStringLiteral("context.payload_bytes"), qint64(report.payloadBytes)},
        {QStringLiteral("context.delivery"), fdn::rawValue(report.delivery)},
        {QStringLiteral("context.session_state_at_capture"), fdn::rawValue(report.sessionStateAtCapture)}};
    if (report.metrics.appBundleId && !report.metrics.appBundleId->isEmpty())
        attributes.insert(QStringLiteral("context.app_bundle_id"), *report.metrics.appBundleId);
    add(QStringLiteral("stt.screen_context.captured"), sessionId, std::move(attributes));
}

ScriptedSTTSession::ScriptedSTTSession(QString name, std::shared_ptr<QStringList> journal)
    : provider(name)
    , display(name)
    , m_name(std::move(name))
    , m_journal(std::move(journal))
{
}

void ScriptedSTTSession::release(Operation operation)
{
    if (const auto gate = gates.find(operation); gate != gates.end())
        gate->second.resolve(true);
}

int ScriptedSTTSession::calls(Operation operation) const
{
    const auto found = m_calls.find(operation);
    return found == m_calls.end() ? 0 : found->second;
}

QCoro::Task<void> ScriptedSTTSession::enter(Operation operation, QString entry)
{
    ++m_calls[operation];
    if (m_journal)
        m_journal->append(m_name + QLatin1Char('.') + entry);
    if (const auto gate = gates.find(operation); gate != gates.end()) {
        const fdn::OneShot<bool> held = gate->second;
        co_await held.wait();
    }
    if (const auto failure = failures.find(operation); failure != failures.end() && failure->second)
        std::rethrow_exception(failure->second);
}

QCoro::Task<void> ScriptedSTTSession::start()
{
    co_await enter(Operation::start, QStringLiteral("start"));
}

QCoro::Task<QString> ScriptedSTTSession::processChunk(DictationChunkInfo chunk)
{
    const QString entry = QStringLiteral("processChunk ") + QString::number(chunk.index);
    co_await enter(Operation::processChunk, entry);
    if (const auto failure = chunkFailures.find(chunk.index); failure != chunkFailures.end())
        std::rethrow_exception(failure->second);
    chunks.push_back(std::move(chunk));
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<QString> ScriptedSTTSession::processFinalChunk(DictationChunkInfo chunk)
{
    const QString entry = QStringLiteral("processFinalChunk ") + QString::number(chunk.index);
    co_await enter(Operation::processFinalChunk, entry);
    chunks.push_back(std::move(chunk));
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<QString> ScriptedSTTSession::finish()
{
    co_await enter(Operation::finish, QStringLiteral("finish"));
    const QString answer = finalText;
    co_return answer;
}

QCoro::Task<void> ScriptedSTTSession::cancel()
{
    ++m_calls[Operation::cancel];
    if (m_journal)
        m_journal->append(m_name + QStringLiteral(".cancel"));
    co_return;
}

QCoro::Task<STTWebSocketStats> ScriptedCloudSTTSession::webSocketStats()
{
    const STTWebSocketStats answer = stats;
    co_return answer;
}

fdn::AsyncStream<VadActivityEvent> ScriptedCloudSTTSession::vadActivityStream()
{
    auto pair = fdn::makeStream<VadActivityEvent>();
    if (m_vadTaken)
        pair.continuation.finish();
    else
        m_vadActivity = pair.continuation;
    m_vadTaken = true;
    return std::move(pair.stream);
}

} // namespace vorela::stt_testing
