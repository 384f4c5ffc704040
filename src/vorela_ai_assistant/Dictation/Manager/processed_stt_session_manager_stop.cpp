// The stop pipeline: from the recorder's stop (or a suspend's result) to the stop result; the
// sources of the final text are tried in the fallback chain's order and, when nothing gave text,
// the session is force-finished failed.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/session_observers_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/session_stream_routing_p.h"
#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/final_transcript_race_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"
#include "Dictation/Manager/offline_recovery_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/stop_fallback_chain_p.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <algorithm>
#include <cmath>

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

namespace {

QCoro::Task<void> finishedOnly(QCoro::Task<DictationSession> finishing)
{
    co_await std::move(finishing);
}

} // namespace

double ProcessedSTTSessionManager::raceTimeout(double seconds)
{
    return StopFallbackChain::raceTimeout(seconds);
}

double ProcessedSTTSessionManager::offlineBudget(std::optional<double> lastEndTime)
{
    return OfflineRecovery::budget(lastEndTime);
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::performStop()
{
    const std::stop_token stop = m_stopTask.stopToken();
    m_chunks->beginStopping();
    if (m_sttSessionService)
        co_await m_sttSessionService->recordingDidStop();
    log(SessionLogCategory::session, QStringLiteral("performStop start"),
        {{QStringLiteral("hasSuspended"), boolText(m_suspendedRecordResult.has_value())}});

    RecordSessionResult result;
    fdn::AnyTask persistence;
    if (m_suspendedRecordResult) {
        result = std::move(*m_suspendedRecordResult);
        m_suspendedRecordResult.reset();
        log(SessionLogCategory::session, QStringLiteral("performStop used suspended record result"));
    } else {
        m_observers->stop();
        log(SessionLogCategory::session, QStringLiteral("performStop calling recordSession.stop"));
        RecordStop stopped = co_await stopRecordSession();
        result = std::move(stopped.result);
        const std::exception_ptr stopFailure = stopped.failure;
        if (stopFailure) {
            log(SessionLogCategory::error, QStringLiteral("performStop recordSession.stop failed"),
                {{QStringLiteral("error"), describe(stopFailure)},
                 {QStringLiteral("errorType"), typeName(stopFailure)}});
            co_await failStoppedSession(std::nullopt);
            throw DictationSessionError::recordingStopFailed(stopFailure);
        }
        log(SessionLogCategory::audio, QStringLiteral("Recording stopped"),
            {{QStringLiteral("duration"), seconds1(result.duration)},
             {QStringLiteral("totalChunks"), QString::number(m_live->record() ? m_live->record()->chunks.size() : 0)}});
        log(SessionLogCategory::session, QStringLiteral("performStop recordSession.stop succeeded (live)"),
            {{QStringLiteral("duration"), seconds2(result.duration)}});
        co_await m_routing->drain();
        if (result.audioData.isEmpty())
            co_return co_await endEmptyRecording(std::move(result));
        if (m_live->record())
            m_live->enterProcessing(result, std::nullopt);
        persistence = fdn::spawn(fdn::mainExecutor(), [weak = weak_from_this(), result]() -> QCoro::Task<void> {
            if (const auto self = weak.lock())
                co_await self->m_recording->attach(result);
        });
    }

    co_await m_tasks->finish(Job::sttStartup);
    transition(DictationSessionManagerState::processing());
    const fdn::TaskHandle<bool> autoCopy = m_delivery->readAutoCopy();
    log(SessionLogCategory::session, QStringLiteral("performStop calling awaitSTTAndFinalize"));
    const QString text = co_await awaitSTTAndFinalize(result, stop);

    const bool autoCopyEnabled = co_await autoCopy.value();
    const std::optional<InsertionReport> report = co_await m_delivery->deliver(text, autoCopyEnabled);
    co_await persistence.finished();
    co_await m_live->writeFinal();

    STTSessionTelemetryContext summary;
    std::optional<STTError> terminalError;
    std::optional<double> screenContextSeconds;
    if (m_sttSessionService) {
        summary = co_await m_sttSessionService->sessionSummary();
        if (const auto tracker = m_sttSessionService->terminalErrorTracker())
            terminalError = tracker->takeTerminalError();
        screenContextSeconds = co_await m_sttSessionService->screenContextCaptureDuration();
    }
    processLog().info(QStringLiteral("Stopped recording for session ") + idText() + QStringLiteral(". Duration: ")
                      + shortest(result.duration) + QStringLiteral("s"));
    co_return FinalTextDelivery::stopResult(result, text, report, summary, terminalError, screenContextSeconds);
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::performStopAndReleaseLock()
{
    std::exception_ptr failure;
    std::optional<StopRecordingResult> result;
    auto performStopCall = [&] { return performStop(); };
    auto performStopAttempt = co_await fdn::attempt(performStopCall);
    failure = std::move(performStopAttempt).into(result);
    m_operationLock->release();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

QCoro::Task<ProcessedSTTSessionManager::RecordStop> ProcessedSTTSessionManager::stopRecordSession()
{
    RecordStop stopped;
    try {
        stopped.result = co_await m_recordSession->stop();
    } catch (...) {
        stopped.failure = std::current_exception();
    }
    co_return stopped;
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::endEmptyRecording(RecordSessionResult result)
{
    log(SessionLogCategory::session, QStringLiteral("performStop - empty audio (very short session), skipping STT"));
    m_tasks->cancel({Job::sttStartup});
    // Among the tasks is the stop this runs in: it is only marked, and its result still reaches
    // whoever waits for it.
    cancelBackgroundTasks();
    std::optional<QString> cloudSessionId;
    if (m_sttSessionService) {
        cloudSessionId = co_await m_sttSessionService->serverSessionId();
        co_await m_sttSessionService->cancel();
    }
    m_live->markFinished();
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this()]() -> QCoro::Task<void> { co_await self->purgePersistedSession(); });
    transition(DictationSessionManagerState::succeeded());
    m_states->finishStates();
    m_states->finishVadActivity();

    StopRecordingResult empty;
    empty.sampleRate = result.sampleRate;
    empty.channels = result.channels;
    empty.transcriptionText = QString();
    empty.cloudSessionId = cloudSessionId;
    co_return empty;
}

QCoro::Task<QString> ProcessedSTTSessionManager::awaitSTTAndFinalize(RecordSessionResult result, std::stop_token stop)
{
    HeldChunkSends held;
    held.chunkSends = m_chunks->takeSends();
    held.transportSends = m_transport->takeSends();
    held.finalChunk = m_chunks->takeHeld();
    held.finalTransportChunk = m_transport->takeHeld();
    StopFallbackChain::Steps steps;
    steps.finish = [this](std::optional<QString> text) { return finishedOnly(finishSession(std::move(text))); };
    steps.forceFinish = [this] { return forceFinish(); };
    steps.storedChunks = [this] {
        const std::optional<DictationSession>& record = m_live->record();
        if (!record || record->chunks.isEmpty())
            return std::vector<DictationChunkInfo>();
        const double sampleRate = record->sampleRate.value_or(
            m_recordSession->configuration().audioConfiguration.sampleRate);
        return OfflineRecovery::chunkInfos(record->chunks, sampleRate, record->channels.value_or(1));
    };
    const StopFallbackChain chain(m_sttSessionService, m_sessionLogger, clock());
    co_await chain.run(std::move(held), result.duration, stop, std::move(steps));
    co_return m_live->transcriptionText();
}

QCoro::Task<void> ProcessedSTTSessionManager::forceFinish()
{
    log(SessionLogCategory::session, QStringLiteral("Force-finished (fallback path - no text produced)"));
    m_live->markFinished();
    if (m_live->record()) {
        const DictationSession failed = m_live->enterFailed();
        auto storeFinalRecordCall = [&] { return m_records->storeFinal(failed); };
        std::exception_ptr failure = co_await fdn::attempt(storeFinalRecordCall);
        if (failure)
            processLog().error(QStringLiteral("forceFinish failed to persist failed status for session ") + idText()
                               + QStringLiteral(": ") + describe(failure));
    }
    transition(DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(
        DictationSessionError::finalTranscriptionFailed(std::make_exception_ptr(EmptyTranscriptionError()))))));
    m_states->finishStates();
    m_states->finishVadActivity();
}

} // namespace vorela
