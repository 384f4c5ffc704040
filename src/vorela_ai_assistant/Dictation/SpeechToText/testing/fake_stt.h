#pragma once
// Doubles of speech to text: a session and a session service that answer from a script and
// keep what they were given. Main thread.

#include "Dictation/SpeechToText/stt_session.h"
#include "Dictation/SpeechToText/stt_session_service.h"

#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class FakeSTTSession final : public STTSession
{
public:
    enum class Operation { start, processChunk, processFinalChunk, finish, cancel, recordingDidStop };

    QString provider = QStringLiteral("fake_stt");
    QString display = QStringLiteral("Fake STT");
    // What finish answers.
    QString finalText;
    // What every chunk answers.
    QString chunkText;
    // A failing operation throws its error on every call.
    std::map<Operation, std::exception_ptr> failures;
    std::vector<DictationChunkInfo> chunks;
    std::vector<DictationChunkInfo> finalChunks;

    int calls(Operation operation) const;

    QString providerName() const override { return provider; }
    QString displayName() const override { return display; }
    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<void> recordingDidStop() override;

private:
    void enter(Operation operation);

    std::map<Operation, int> m_calls;
};

class FakeSTTSessionService final : public STTSessionServicing
{
public:
    enum class Operation {
        start,
        processChunk,
        processFinalChunk,
        processTransportChunk,
        processFinalTransportChunk,
        finish,
        cancel,
        serverSessionId,
        setSessionLogger,
        sessionSummary
    };

    FakeSTTSessionService();

    // What finish answers.
    QString finalText;
    std::optional<QString> serverSessionIdAnswer;
    STTSessionTelemetryContext summary;
    // A failing operation throws its error on every call; cancel and serverSessionId never fail.
    std::map<Operation, std::exception_ptr> failures;
    std::vector<DictationChunkInfo> chunks;
    std::vector<DictationChunkInfo> transportChunks;
    std::shared_ptr<DictationSessionLogging> sessionLogger;

    int calls(Operation operation) const;
    void pushFailure(STTError error) { m_failureContinuation.yield(std::move(error)); }
    void pushVadActivity(VadActivityEvent event) { m_vadContinuation.yield(event); }
    void finishStreams();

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

private:
    void enter(Operation operation);

    std::map<Operation, int> m_calls;
    std::optional<fdn::AsyncStream<STTError>> m_failureStream;
    fdn::StreamContinuation<STTError> m_failureContinuation;
    std::optional<fdn::AsyncStream<VadActivityEvent>> m_vadStream;
    fdn::StreamContinuation<VadActivityEvent> m_vadContinuation;
};

// The stream a second reader of a take-once stream gets.
template<typename T>
fdn::AsyncStream<T> endedStream()
{
    auto [stream, continuation] = fdn::makeStream<T>();
    continuation.finish();
    return std::move(stream);
}

} // namespace vorela
