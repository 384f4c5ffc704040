#pragma once
// Doubles of speech to text: a session and a session service that answer from a script and
// keep what they were given. Main thread.

#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"

#include "Foundation/clock.h"
#include "Foundation/oneshot.h"

#include <QString>

#include <cstdint>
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
        sessionSummary,
        recordingDidStop,
        recoverOffline,
        prepareOfflineRecovery
    };

    // The on-device recognizer of a slow machine: unloaded at first, loaded by
    // prepareOfflineRecovery or by the first recoverOffline that needs it (as a start loads it),
    // one load at a time; the load and each recognition take their time on `clock`, the
    // recognition telling its progress each second of it. Without a clock nothing takes time.
    struct OnDeviceRecognizer
    {
        fdn::Clock* clock = nullptr;
        fdn::Duration load{};
        fdn::Duration recognition{};
        bool loaded = false;
        int loads = 0;
    };

    // What finish answers, after `finishDelay` on the recognizer's clock (then it fails, if it does).
    QString finalText;
    fdn::Duration finishDelay{};
    OnDeviceRecognizer onDevice;
    std::optional<QString> serverSessionIdAnswer;
    STTSessionTelemetryContext summary;
    // A failing operation throws its error on every call; cancel and serverSessionId never fail.
    std::map<Operation, std::exception_ptr> failures;
    std::vector<DictationChunkInfo> chunks;
    std::vector<DictationChunkInfo> transportChunks;
    std::shared_ptr<DictationSessionLogging> sessionLogger;
    // What every processed chunk answers.
    QString chunkText;
    // An operation held here waits until the shot is resolved; a cancel also lets finish go.
    std::map<Operation, fdn::OneShot<bool>> holds;
    bool replayRequired = false;
    // finish answers only the partial text of a session whose final did not come.
    bool finishGavePartials = false;
    // What recoverOffline answers, and the chunks it was given.
    std::optional<QString> offlineText;
    std::vector<std::vector<DictationChunkInfo>> offlineRecoveries;
    std::vector<std::int64_t> finishTimeouts;
    QString sourceName = QStringLiteral("Unknown");
    std::shared_ptr<STTTerminalErrorTracker> errorTracker = std::make_shared<STTTerminalErrorTracker>();
    std::optional<double> screenContextSeconds;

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
    QCoro::Task<void> recordingDidStop() override;
    void recordFinishTimeout(std::int64_t timeoutMs) override { finishTimeouts.push_back(timeoutMs); }
    bool requiresFullReplay() const override { return replayRequired; }
    bool lastFinishDegradedToPartials() const override { return finishGavePartials; }
    QCoro::Task<std::optional<QString>> recoverOffline(std::vector<DictationChunkInfo> chunks) override;
    QCoro::Task<void> prepareOfflineRecovery() override;
    std::int64_t offlineRecoveryProgress() const override { return m_recognized; }
    QString applyPipeline(const QString& text,
                          std::optional<STTSessionMode> modeOverride = std::nullopt) const override;
    QString lastSessionSourceName() const override { return sourceName; }
    std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker() const override { return errorTracker; }
    QCoro::Task<std::optional<double>> screenContextCaptureDuration() override;
    // The texts applyPipeline was given.
    mutable std::vector<QString> pipelineInputs;

private:
    void enter(Operation operation);
    // Waits while the operation is held; false when a cancel let it go.
    QCoro::Task<void> waitIfHeld(Operation operation);
    QCoro::Task<void> loadOnDevice();
    QCoro::Task<void> takeTime(fdn::Duration duration);
    QCoro::Task<void> recognizeOnDevice();

    std::map<Operation, int> m_calls;
    TakeOnceStream<STTError> m_failures;
    TakeOnceStream<VadActivityEvent> m_vadActivity;
    std::optional<fdn::OneShot<bool>> m_loading;
    std::int64_t m_recognized = 0;
};

} // namespace vorela
