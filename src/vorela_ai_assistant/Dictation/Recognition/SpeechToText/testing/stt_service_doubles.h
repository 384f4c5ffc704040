#pragma once
// Doubles for the session service's tests: a network monitor answering from fields, a
// telemetry sink that keeps every event with its attributes, and sessions that answer from a
// script, can be held at any step and write each call into a shared journal. Main thread.

#include "Dictation/Recognition/SpeechToText/app_dictation_stt_observability_service.h"
#include "Dictation/Recognition/SpeechToText/cloud_stt_session_hooks.h"
#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Recognition/SpeechToText/stt_network_monitoring.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/oneshot.h"

#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace fdn::testing {
struct CapturedLogLines;
}

namespace vorela::stt_testing {

// Every process log line of the test program, captured from the first call on; call it before
// any logger is made.
std::shared_ptr<fdn::testing::CapturedLogLines> capturedProcessLog();

// Every event until the stream ends.
QCoro::Task<std::vector<VadActivityEvent>> drainActivity(fdn::AsyncStream<VadActivityEvent>& stream);

class ScriptedNetworkMonitor final : public STTNetworkMonitoring
{
public:
    bool connected = true;
    bool connectedNow = true;
    int diagnosticsRuns = 0;

    void announce(bool value) { m_connectivity.send(value); }
    std::size_t connectivityReaders() const { return m_connectivity.subscriberCount(); }

    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> isConnectedNow() override;
    fdn::AsyncStream<bool> connectivityUpdates() override { return m_connectivity.subscribe(); }
    // One "Network snapshot" line stands for the whole picture.
    QCoro::Task<void> logNetworkDiagnostics(std::shared_ptr<DictationSessionLogging> sessionLogger) override;

private:
    fdn::Broadcaster<bool> m_connectivity;
};

// The application's sink over a telemetry that keeps each event, read back under the event's
// name with its attributes; the error of each failure is kept beside it.
class RecordingSTTObservability final : public AppDictationSTTObservabilityService
{
public:
    struct Event
    {
        QString name;
        QUuid sessionId;
        QVariantMap attributes;
        std::optional<STTError> error;
    };

    RecordingSTTObservability();

    std::vector<Event> events() const;
    QStringList names() const;
    // The first event of the name; fails the test when there is none.
    Event first(const QString& name) const;

    void startFailed(QUuid sessionId, QString provider, QString mode, QString strategy, STTError error) override;
    void websocketConnectFailed(QUuid sessionId, QString provider, STTError error) override;
    void finishFailed(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs,
                      STTError error) override;
    void fallbackFailed(QUuid sessionId, STTFallbackTelemetry fallback, std::int64_t durationMs,
                        std::optional<STTError> error) override;

private:
    RecordingSTTObservability(std::shared_ptr<testing::RecordingTelemetry> telemetry);

    std::shared_ptr<testing::RecordingTelemetry> m_telemetry;
    // By event position.
    std::map<std::size_t, STTError> m_errors;
};

class ScriptedSTTSession : public STTSession
{
public:
    enum class Operation { start, processChunk, processFinalChunk, recordingDidStop, finish, cancel, prepare };

    ScriptedSTTSession(QString name, std::shared_ptr<QStringList> journal);

    QString provider;
    QString display;
    QString finalText;
    QString chunkText;
    // A failing operation throws its error on every call.
    std::map<Operation, std::exception_ptr> failures;
    // Chunks of these indexes fail with the error (after `failures`).
    std::map<std::int64_t, std::exception_ptr> chunkFailures;
    // A held operation waits until its gate is resolved (true) before it answers.
    std::map<Operation, fdn::OneShot<bool>> gates;
    // Every chunk handed over, final or not, in order.
    std::vector<DictationChunkInfo> chunks;
    // Every piece of live audio heard, in order.
    std::vector<DictationChunkInfo> heardLive;

    void hold(Operation operation) { gates[operation] = fdn::OneShot<bool>(); }
    void release(Operation operation);
    int calls(Operation operation) const;

    QString providerName() const override { return provider; }
    QString displayName() const override { return display; }
    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override;
    QCoro::Task<void> recordingDidStop() override;
    QCoro::Task<void> prepare() override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    void hearLiveAudio(const DictationChunkInfo& piece) override { heardLive.push_back(piece); }

private:
    QCoro::Task<void> enter(Operation operation, QString entry);

    QString m_name;
    std::shared_ptr<QStringList> m_journal;
    std::map<Operation, int> m_calls;
};

class ScriptedCloudSTTSession final : public ScriptedSTTSession, public CloudSTTSessionHooks
{
public:
    using ScriptedSTTSession::ScriptedSTTSession;

    STTWebSocketStats stats;
    std::function<void(ScreenContextCaptureReport)> reporter;
    std::optional<double> captureDuration;

    void pushVadActivity(VadActivityEvent event) { m_vadActivity.yield(event); }

    QCoro::Task<STTWebSocketStats> webSocketStats() override;
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override;
    void setScreenContextReporter(std::function<void(ScreenContextCaptureReport)> value) override
    {
        reporter = std::move(value);
    }
    std::optional<double> screenContextCaptureDuration() const override { return captureDuration; }

private:
    fdn::StreamContinuation<VadActivityEvent> m_vadActivity;
    bool m_vadTaken = false;
};

} // namespace vorela::stt_testing
