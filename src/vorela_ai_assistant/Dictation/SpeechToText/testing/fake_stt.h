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

// A stream that exists once: the first take gets it with everything yielded so far, a later take
// gets a stream that has ended.
template<typename T>
class TakeOnceStream
{
public:
    TakeOnceStream()
    {
        auto pair = fdn::makeStream<T>();
        m_stream.emplace(std::move(pair.stream));
        m_continuation = pair.continuation;
    }
    void yield(T value) const { m_continuation.yield(std::move(value)); }
    void finish() const { m_continuation.finish(); }
    fdn::AsyncStream<T> take()
    {
        if (!m_stream) {
            auto ended = fdn::makeStream<T>();
            ended.continuation.finish();
            return std::move(ended.stream);
        }
        auto stream = std::move(*m_stream);
        m_stream.reset();
        return stream;
    }

private:
    std::optional<fdn::AsyncStream<T>> m_stream;
    fdn::StreamContinuation<T> m_continuation;
};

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
    void pushFailure(STTError error) { m_failures.yield(std::move(error)); }
    void pushVadActivity(VadActivityEvent event) { m_vadActivity.yield(event); }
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
    TakeOnceStream<STTError> m_failures;
    TakeOnceStream<VadActivityEvent> m_vadActivity;
};

} // namespace vorela
