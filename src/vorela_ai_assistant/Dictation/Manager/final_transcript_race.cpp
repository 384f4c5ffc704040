#include "Dictation/Manager/final_transcript_race_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

namespace vorela {

using namespace manager_detail;

namespace {

enum class RaceEnd { finished, timedOut };
struct RaceResult
{
    RaceEnd end = RaceEnd::timedOut;
    QString text;
};

fdn::Duration secondsDuration(double seconds)
{
    return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(seconds));
}

bool isOfflineEngineError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError& sttError) {
        using Case = STTError::Case;
        return sttError.errorCase() == Case::offlineModelNotAvailable
            || sttError.errorCase() == Case::speechRecognitionNotAuthorized
            || sttError.errorCase() == Case::offlineRecognizerUnavailable;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> finishedUnlessStopped(const fdn::AnyTask& task, const std::stop_token& stop)
{
    if (task.isFinished() || stop.stop_requested())
        co_return;
    const fdn::OneShot<bool> done;
    task.onFinished([done] { done.resolve(true); });
    co_await done.wait(stop);
}

// A store that fails here only costs the chunk's row its outcome: the session's text is still on
// its way.
QCoro::Task<void> recordFinalChunk(std::weak_ptr<LiveSession> record, DictationChunkInfo chunk, QString text,
                                   std::exception_ptr failure, std::shared_ptr<DictationSessionLogging> logger)
{
    const std::shared_ptr<LiveSession> session = record.lock();
    if (!session)
        co_return;
    auto recordCall = [&] {
        return failure ? session->recordChunkFailure(chunk.chunkId, failure)
                       : session->recordChunkTranscription(chunk.chunkId, text);
    };
    const std::exception_ptr recordFailure = co_await fdn::attempt(recordCall);
    if (recordFailure && logger)
        logger->log(SessionLogCategory::stt, QStringLiteral("Final chunk outcome could not be stored"),
                    {{QStringLiteral("index"), QString::number(chunk.index)},
                     {QStringLiteral("error"), describe(recordFailure)}});
}

} // namespace

FinalTranscriptRace::FinalTranscriptRace(std::shared_ptr<STTSessionServicing> service,
                                         std::shared_ptr<DictationSessionLogging> logger, fdn::Clock& clock)
    : m_service(std::move(service))
    , m_logger(std::move(logger))
    , m_clock(&clock)
{
}

QCoro::Task<std::optional<QString>> FinalTranscriptRace::run(HeldChunkSends held, double timeoutSeconds,
                                                             std::stop_token stop) const
{
    fdn::TaskGroup group(fdn::mainExecutor());
    const fdn::TaskHandle<RaceResult> finishing = group.spawn(
        [held = std::move(held), service = m_service,
         logger = m_logger](std::stop_token own) -> QCoro::Task<RaceResult> {
            QString text = co_await deliver(held, service, logger, own);
            co_return RaceResult{RaceEnd::finished, std::move(text)};
        });
    // The time-out side also answers a cancelled stop. Before it gives up it cancels the service,
    // which lets a finishing side still waiting on it go: the race waits for the loser.
    auto timeoutBody = [service = m_service, logger = m_logger, clock = m_clock, timeoutSeconds,
                        stop](std::stop_token own) -> QCoro::Task<RaceResult> {
        std::stop_source sleepStop;
        const std::stop_callback lost(own, [&sleepStop] { sleepStop.request_stop(); });
        const std::stop_callback cancelled(stop, [&sleepStop] { sleepStop.request_stop(); });
        try {
            co_await clock->sleepContinuous(secondsDuration(timeoutSeconds), sleepStop.get_token());
        } catch (const fdn::CancellationError&) {
        }
        if (own.stop_requested())
            throw fdn::CancellationError();
        processLog().warning(QStringLiteral("STT timeout - force-cancelling session to unblock task group."));
        if (service)
            service->recordFinishTimeout(static_cast<std::int64_t>(timeoutSeconds * 1000));
        if (logger)
            logger->log(SessionLogCategory::stt, QStringLiteral("STT timed out - attempting offline fallback"), {});
        if (service)
            co_await service->cancel();
        co_return RaceResult{RaceEnd::timedOut, QString()};
    };
    group.spawn(std::move(timeoutBody));
    const std::size_t winner = co_await group.race();
    if (winner != 0)
        co_return std::nullopt;
    const RaceResult finished = co_await finishing.value();
    if (finished.text.isEmpty())
        co_return std::nullopt;
    co_return finished.text;
}

QCoro::Task<QString> FinalTranscriptRace::deliver(HeldChunkSends held, std::shared_ptr<STTSessionServicing> service,
                                                  std::shared_ptr<DictationSessionLogging> logger, std::stop_token stop)
{
    const std::optional<DictationChunkInfo>& finalTransportChunk = held.finalTransportChunk;
    const std::optional<DictationChunkInfo>& finalChunk = held.finalChunk;
    auto note = [&logger](const QString& message, const SessionLogMetadata& metadata) {
        if (logger)
            logger->log(SessionLogCategory::stt, message, metadata);
    };
    // Send tasks never fail, so waiting for each in turn ends when the last has; a send that
    // never ends holds the race only until its time-out.
    for (const fdn::AnyTask& task : held.chunkSends)
        co_await finishedUnlessStopped(task, stop);
    for (const fdn::AnyTask& task : held.transportSends)
        co_await finishedUnlessStopped(task, stop);
    if (!service || stop.stop_requested())
        co_return QString();

    if (finalTransportChunk) {
        const QString index = QString::number(finalTransportChunk->index);
        auto processFinalTransportChunkCall = [&] { return service->processFinalTransportChunk(*finalTransportChunk); };
        std::exception_ptr failure = co_await fdn::attempt(processFinalTransportChunkCall);
        if (failure)
            note(QStringLiteral("processFinalTransportChunk failed - finish() will fall back to sentinel"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(failure)}});
        else
            note(QStringLiteral("processFinalTransportChunk sent inline (isFinal=true)"),
                 {{QStringLiteral("index"), index}});
    }
    if (finalChunk) {
        const QString index = QString::number(finalChunk->index);
        QString chunkText;
        auto processFinalChunkCall = [&] { return service->processFinalChunk(*finalChunk); };
        auto processFinalChunkAttempt = co_await fdn::attempt(processFinalChunkCall);
        const std::exception_ptr failure = std::move(processFinalChunkAttempt).into(chunkText);
        if (failure) {
            if (isOfflineEngineError(failure)) {
                if (const auto tracker = service->terminalErrorTracker()) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const STTError& sttError) {
                        tracker->record(sttError);
                    }
                }
            }
            note(QStringLiteral("processFinalChunk failed - finish() will fall back to sentinel"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("error"), describe(failure)}});
        } else {
            note(QStringLiteral("processFinalChunk sent inline (isFinal=true)"), {{QStringLiteral("index"), index}});
        }
        co_await recordFinalChunk(held.record, *finalChunk, chunkText, failure, logger);
    }
    std::exception_ptr finishFailure;
    QString text;
    auto finishCall = [&] { return service->finish(); };
    auto finishAttempt = co_await fdn::attempt(finishCall);
    finishFailure = std::move(finishAttempt).into(text);
    if (finishFailure) {
        if (logger)
            logger->log(SessionLogCategory::stt,
                        QStringLiteral("sttSessionService.finish() threw - proceeding with empty text"),
                        {{QStringLiteral("error"), describe(finishFailure)}});
        co_return QString();
    }
    co_return text;
}

} // namespace vorela
