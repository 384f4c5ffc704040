#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include <algorithm>

namespace vorela {

namespace {
template<typename Operation>
void throwIfFailing(const std::map<Operation, std::exception_ptr>& failures, Operation operation)
{
    if (const auto failure = failures.find(operation); failure != failures.end() && failure->second)
        std::rethrow_exception(failure->second);
}

template<typename Operation>
int countOf(const std::map<Operation, int>& calls, Operation operation)
{
    const auto found = calls.find(operation);
    return found == calls.end() ? 0 : found->second;
}
} // namespace

int FakeSTTSession::calls(Operation operation) const
{
    return countOf(m_calls, operation);
}

void FakeSTTSession::enter(Operation operation)
{
    ++m_calls[operation];
    throwIfFailing(failures, operation);
}

QCoro::Task<void> FakeSTTSession::start()
{
    enter(Operation::start);
    co_return;
}

QCoro::Task<QString> FakeSTTSession::processChunk(DictationChunkInfo chunk)
{
    enter(Operation::processChunk);
    chunks.push_back(std::move(chunk));
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<QString> FakeSTTSession::processFinalChunk(DictationChunkInfo chunk)
{
    enter(Operation::processFinalChunk);
    finalChunks.push_back(std::move(chunk));
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<QString> FakeSTTSession::finish()
{
    enter(Operation::finish);
    const QString answer = finalText;
    co_return answer;
}

QCoro::Task<void> FakeSTTSession::cancel()
{
    ++m_calls[Operation::cancel];
    co_return;
}

QCoro::Task<void> FakeSTTSession::recordingDidStop()
{
    ++m_calls[Operation::recordingDidStop];
    co_return;
}

int FakeSTTSessionService::calls(Operation operation) const
{
    return countOf(m_calls, operation);
}

void FakeSTTSessionService::enter(Operation operation)
{
    ++m_calls[operation];
    throwIfFailing(failures, operation);
}

void FakeSTTSessionService::finishStreams()
{
    m_failures.finish();
    m_vadActivity.finish();
}

QCoro::Task<void> FakeSTTSessionService::waitIfHeld(Operation operation)
{
    const auto held = holds.find(operation);
    if (held == holds.end())
        co_return;
    const fdn::OneShot<bool> shot = held->second;
    co_await shot.wait();
}

QCoro::Task<void> FakeSTTSessionService::start()
{
    enter(Operation::start);
    co_await waitIfHeld(Operation::start);
}

QCoro::Task<QString> FakeSTTSessionService::processChunk(DictationChunkInfo chunk)
{
    enter(Operation::processChunk);
    chunks.push_back(std::move(chunk));
    co_await waitIfHeld(Operation::processChunk);
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<QString> FakeSTTSessionService::processFinalChunk(DictationChunkInfo chunk)
{
    enter(Operation::processFinalChunk);
    chunks.push_back(std::move(chunk));
    const QString answer = chunkText;
    co_return answer;
}

QCoro::Task<void> FakeSTTSessionService::processTransportChunk(DictationChunkInfo chunk)
{
    enter(Operation::processTransportChunk);
    transportChunks.push_back(std::move(chunk));
    co_await waitIfHeld(Operation::processTransportChunk);
}

QCoro::Task<void> FakeSTTSessionService::processFinalTransportChunk(DictationChunkInfo chunk)
{
    enter(Operation::processFinalTransportChunk);
    transportChunks.push_back(std::move(chunk));
    co_return;
}

QCoro::Task<QString> FakeSTTSessionService::finish()
{
    co_await takeTime(finishDelay);
    enter(Operation::finish);
    co_await waitIfHeld(Operation::finish);
    const QString answer = finalText;
    co_return answer;
}

QCoro::Task<void> FakeSTTSessionService::cancel()
{
    ++m_calls[Operation::cancel];
    finishStreams();
    // A cancel lets a waiting finish go, as the service does.
    if (const auto held = holds.find(Operation::finish); held != holds.end())
        held->second.resolve(false);
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSTTSessionService::serverSessionId()
{
    ++m_calls[Operation::serverSessionId];
    const std::optional<QString> answer = serverSessionIdAnswer;
    co_return answer;
}

QCoro::Task<void> FakeSTTSessionService::setSessionLogger(std::shared_ptr<DictationSessionLogging> logger)
{
    enter(Operation::setSessionLogger);
    sessionLogger = std::move(logger);
    co_return;
}

QCoro::Task<STTSessionTelemetryContext> FakeSTTSessionService::sessionSummary()
{
    enter(Operation::sessionSummary);
    const STTSessionTelemetryContext answer = summary;
    co_return answer;
}

fdn::AsyncStream<STTError> FakeSTTSessionService::failureStream()
{
    return m_failures.take();
}

fdn::AsyncStream<VadActivityEvent> FakeSTTSessionService::vadActivityStream()
{
    return m_vadActivity.take();
}

QCoro::Task<void> FakeSTTSessionService::recordingDidStop()
{
    enter(Operation::recordingDidStop);
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSTTSessionService::recoverOffline(std::vector<DictationChunkInfo> given)
{
    enter(Operation::recoverOffline);
    offlineRecoveries.push_back(std::move(given));
    co_await loadOnDevice();
    co_await recognizeOnDevice();
    co_await waitIfHeld(Operation::recoverOffline);
    const std::optional<QString> answer = offlineText;
    co_return answer;
}

QCoro::Task<void> FakeSTTSessionService::prepareOfflineRecovery()
{
    ++m_calls[Operation::prepareOfflineRecovery];
    co_await loadOnDevice();
}

QCoro::Task<void> FakeSTTSessionService::loadOnDevice()
{
    if (onDevice.loaded)
        co_return;
    if (m_loading) {
        const fdn::OneShot<bool> loading = *m_loading;
        co_await loading.wait();
        co_return;
    }
    const fdn::OneShot<bool> loading;
    m_loading = loading;
    ++onDevice.loads;
    co_await takeTime(onDevice.load);
    onDevice.loaded = true;
    m_loading.reset();
    loading.resolve(true);
}

QCoro::Task<void> FakeSTTSessionService::recognizeOnDevice()
{
    const fdn::Duration second = std::chrono::seconds(1);
    fdn::Duration left = onDevice.recognition;
    while (left > fdn::Duration::zero()) {
        const fdn::Duration step = std::min(left, second);
        co_await takeTime(step);
        left -= step;
        ++m_recognized;
    }
}

QCoro::Task<void> FakeSTTSessionService::takeTime(fdn::Duration duration)
{
    if (onDevice.clock && duration > fdn::Duration::zero())
        co_await onDevice.clock->sleepContinuous(duration);
}

QString FakeSTTSessionService::applyPipeline(const QString& text, std::optional<STTSessionMode>) const
{
    pipelineInputs.push_back(text);
    return text;
}

QCoro::Task<std::optional<double>> FakeSTTSessionService::screenContextCaptureDuration()
{
    const std::optional<double> answer = screenContextSeconds;
    co_return answer;
}

} // namespace vorela
