#include "Dictation/Recognition/SpeechToText/testing/stt_service_doubles.h"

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

QCoro::Task<std::vector<VadActivityEvent>> drainActivity(fdn::AsyncStream<VadActivityEvent>& stream)
{
    std::vector<VadActivityEvent> events;
    while (auto event = co_await stream.next())
        events.push_back(*event);
    co_return events;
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

namespace {
QVariant variantOf(const TelemetryValue& value)
{
    if (const QString* text = value.string())
        return *text;
    if (const qint64* number = value.integer())
        return *number;
    if (const bool* flag = value.boolean())
        return *flag;
    return value.description();
}
} // namespace

RecordingSTTObservability::RecordingSTTObservability()
    : RecordingSTTObservability(std::make_shared<testing::RecordingTelemetry>())
{
}

RecordingSTTObservability::RecordingSTTObservability(std::shared_ptr<testing::RecordingTelemetry> telemetry)
    : AppDictationSTTObservabilityService(telemetry)
    , m_telemetry(std::move(telemetry))
{
}

std::vector<RecordingSTTObservability::Event> RecordingSTTObservability::events() const
{
    std::vector<Event> result;
    for (std::size_t position = 0; position < m_telemetry->events.size(); ++position) {
        const TelemetryEvent& event = m_telemetry->events[position];
        Event read;
        read.name = event.name().rawValue;
        read.sessionId = event.sessionId().value_or(QUuid());
        for (const auto& [key, value] : event.attributes())
            read.attributes.insert(key.rawValue, variantOf(value));
        if (const auto error = m_errors.find(position); error != m_errors.end())
            read.error = error->second;
        result.push_back(std::move(read));
    }
    return result;
}

QStringList RecordingSTTObservability::names() const
{
    QStringList result;
    for (const auto& event : m_telemetry->events)
        result.append(event.name().rawValue);
    return result;
}

RecordingSTTObservability::Event RecordingSTTObservability::first(const QString& name) const
{
    for (const auto& event : events()) {
        if (event.name == name)
            return event;
    }
    ADD_FAILURE() << "no event " << name.toStdString();
    return {};
}

void RecordingSTTObservability::startFailed(QUuid sessionId, QString provider, QString mode, QString strategy,
                                            STTError error)
{
    m_errors.emplace(m_telemetry->events.size(), error);
    AppDictationSTTObservabilityService::startFailed(sessionId, provider, mode, strategy, error);
}

void RecordingSTTObservability::websocketConnectFailed(QUuid sessionId, QString provider, STTError error)
{
    m_errors.emplace(m_telemetry->events.size(), error);
    AppDictationSTTObservabilityService::websocketConnectFailed(sessionId, provider, error);
}

void RecordingSTTObservability::finishFailed(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs,
                                             STTError error)
{
    m_errors.emplace(m_telemetry->events.size(), error);
    AppDictationSTTObservabilityService::finishFailed(sessionId, provider, mode, durationMs, error);
}

void RecordingSTTObservability::fallbackFailed(QUuid sessionId, STTFallbackTelemetry fallback, std::int64_t durationMs,
                                               std::optional<STTError> error)
{
    if (error)
        m_errors.emplace(m_telemetry->events.size(), *error);
    AppDictationSTTObservabilityService::fallbackFailed(sessionId, fallback, durationMs, error);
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

QCoro::Task<void> ScriptedSTTSession::recordingDidStop()
{
    co_await enter(Operation::recordingDidStop, QStringLiteral("recordingDidStop"));
}

QCoro::Task<void> ScriptedSTTSession::prepare()
{
    co_await enter(Operation::prepare, QStringLiteral("prepare"));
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
