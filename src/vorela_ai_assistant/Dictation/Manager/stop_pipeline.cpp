#include "Dictation/Manager/stop_pipeline_p.h"

#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/final_transcript_race_p.h"
#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/offline_recovery_p.h"
#include "Dictation/Manager/processed_stt_session_manager.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_observers_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/session_stream_routing_p.h"
#include "Dictation/Manager/stop_fallback_chain_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "TranscriptFormatting/transcript_formatter.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

namespace {

QCoro::Task<void> finishedOnly(QCoro::Task<DictationSession> finishing)
{
    co_await std::move(finishing);
}

QString statusText(DictationSession::Status status)
{
    using Status = DictationSession::Status;
    switch (status) {
    case Status::recording:
        return QStringLiteral("recording");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::succeeded:
        return QStringLiteral("succeeded");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

StopPipeline::StopPipeline(QUuid sessionId, Parts parts, Reactions reactions)
    : m_sessionId(sessionId)
    , m_parts(std::move(parts))
    , m_reactions(std::move(reactions))
{
}

void StopPipeline::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

QCoro::Task<bool> StopPipeline::suspend()
{
    m_parts.observers.stop();
    co_await m_parts.tasks.finish(Job::sttStartup);

    RecordStop stopped = co_await stopRecordSession();
    if (stopped.failure)
        throw DictationSessionError::recordingStopFailed(stopped.failure);
    co_await m_parts.routing.drain();
    RecordSessionResult result = std::move(stopped.result);
    if (result.audioData.isEmpty())
        co_return false;
    // What the disk cannot take stays in memory for the stop: an undo still gives the words.
    std::optional<QString> path;
    auto saveCall = [&] { return m_parts.recording.save(result.audioData); };
    auto saveAttempt = co_await fdn::attempt(saveCall);
    const std::exception_ptr saveFailure = std::move(saveAttempt).into(path);
    if (saveFailure) {
        processLog().warning(QStringLiteral("Suspended recording kept in memory, not saved: ") + describe(saveFailure));
        log(SessionLogCategory::session, QStringLiteral("suspendRecording: recording kept in memory - not saved"),
            {{QStringLiteral("error"), describe(saveFailure)}});
        m_parts.records->noteUnsaved(SessionRecordKeeper::Unsaved::recording, saveFailure);
    }
    auto storeProcessingCall = [&] { return m_parts.recording.storeProcessing(result, path); };
    const std::exception_ptr storeFailure = co_await fdn::attempt(storeProcessingCall);
    if (storeFailure)
        processLog().warning(QStringLiteral("Suspended session's row not updated: ") + describe(storeFailure));
    m_suspendedRecordResult = std::move(result);
    co_return true;
}

QCoro::Task<StopRecordingResult> StopPipeline::performStop(std::shared_ptr<const void> owner, std::stop_token stop)
{
    // Locking it holds the manager, and with it this pipeline and its parts.
    const Self weak = std::shared_ptr<StopPipeline>(std::move(owner), this);
    const std::shared_ptr<STTSessionServicing>& service = m_parts.sttSessionService;
    LiveSession& live = *m_parts.live;
    m_parts.chunks.beginStopping();
    if (service)
        co_await service->recordingDidStop();
    log(SessionLogCategory::session, QStringLiteral("performStop start"),
        {{QStringLiteral("hasSuspended"), boolText(m_suspendedRecordResult.has_value())}});

    RecordSessionResult result;
    fdn::AnyTask persistence;
    if (m_suspendedRecordResult) {
        result = std::move(*m_suspendedRecordResult);
        m_suspendedRecordResult.reset();
        log(SessionLogCategory::session, QStringLiteral("performStop used suspended record result"));
    } else {
        m_parts.observers.stop();
        log(SessionLogCategory::session, QStringLiteral("performStop calling recordSession.stop"));
        RecordStop stopped = co_await stopRecordSession();
        result = std::move(stopped.result);
        const std::exception_ptr stopFailure = stopped.failure;
        if (stopFailure) {
            log(SessionLogCategory::error, QStringLiteral("performStop recordSession.stop failed"),
                {{QStringLiteral("error"), describe(stopFailure)},
                 {QStringLiteral("errorType"), typeName(stopFailure)}});
            co_await failStoppedSession();
            throw DictationSessionError::recordingStopFailed(stopFailure);
        }
        log(SessionLogCategory::audio, QStringLiteral("Recording stopped"),
            {{QStringLiteral("duration"), seconds1(result.duration)},
             {QStringLiteral("totalChunks"), QString::number(live.record() ? live.record()->chunks.size() : 0)}});
        log(SessionLogCategory::session, QStringLiteral("performStop recordSession.stop succeeded (live)"),
            {{QStringLiteral("duration"), seconds2(result.duration)}});
        co_await m_parts.routing.drain();
        if (result.audioData.isEmpty())
            co_return co_await endEmptyRecording(std::move(result));
        if (live.record())
            live.enterProcessing(result, std::nullopt);
        persistence = fdn::spawn(fdn::mainExecutor(), [weak, result]() -> QCoro::Task<void> {
            if (const auto self = weak.lock())
                co_await self->m_parts.recording.attach(result);
        });
    }

    co_await m_parts.tasks.finish(Job::sttStartup);
    m_parts.states.transition(DictationSessionManagerState::processing());
    const fdn::TaskHandle<bool> autoCopy = m_parts.delivery.readAutoCopy();
    log(SessionLogCategory::session, QStringLiteral("performStop calling awaitSTTAndFinalize"));
    const FinalText finalText = co_await awaitSTTAndFinalize(result, stop);
    const QString& text = finalText.text;

    const bool autoCopyEnabled = co_await autoCopy.value();
    const std::optional<InsertionReport> report = co_await m_parts.delivery.deliver(text, autoCopyEnabled);
    co_await persistence.finished();
    co_await live.writeFinal();
    const std::optional<DictationFlow::DictationNotKept> notKept = m_parts.records->notKept(live.record());
    if (notKept)
        processLog().warning(QStringLiteral("Dictation ") + uuidText(m_sessionId) + QStringLiteral(" not kept whole: ")
                             + DictationFlow::rawValue(notKept->what)
                             + (notKept->diskFull ? QStringLiteral(" (disk full)") : QString()));

    STTSessionTelemetryContext summary;
    std::optional<STTError> terminalError;
    std::optional<double> screenContextSeconds;
    if (service) {
        summary = co_await service->sessionSummary();
        if (const auto tracker = service->terminalErrorTracker())
            terminalError = tracker->takeTerminalError();
        screenContextSeconds = co_await service->screenContextCaptureDuration();
    }
    processLog().info(QStringLiteral("Stopped recording for session ") + uuidText(m_sessionId)
                      + QStringLiteral(". Duration: ") + shortest(result.duration) + QStringLiteral("s"));
    StopRecordingResult stopped = FinalTextDelivery::stopResult(result, text, report, summary, terminalError,
                                                                screenContextSeconds);
    stopped.notKept = notKept;
    stopped.partialTextOnly = finalText.partialTextOnly && !text.trimmed().isEmpty();
    stopped.transcriptionUnfinished = finalText.replayOutOfTime && text.trimmed().isEmpty()
        && m_parts.chunks.heardSpeech();
    co_return stopped;
}

QCoro::Task<StopPipeline::RecordStop> StopPipeline::stopRecordSession()
{
    RecordStop stopped;
    try {
        stopped.result = co_await m_parts.recordSession->stop();
    } catch (...) {
        stopped.failure = std::current_exception();
    }
    co_return stopped;
}

QCoro::Task<StopRecordingResult> StopPipeline::endEmptyRecording(RecordSessionResult result)
{
    log(SessionLogCategory::session, QStringLiteral("performStop - empty audio (very short session), skipping STT"));
    m_parts.tasks.cancel({Job::sttStartup});
    // Among the tasks is the stop this runs in: it is only marked, and its result still reaches
    // whoever waits for it.
    m_reactions.cancelBackgroundTasks();
    std::optional<QString> cloudSessionId;
    if (const std::shared_ptr<STTSessionServicing>& service = m_parts.sttSessionService) {
        cloudSessionId = co_await service->serverSessionId();
        co_await service->cancel();
    }
    m_parts.live->markFinished();
    m_reactions.purge();
    m_parts.states.end(DictationSessionManagerState::succeeded());

    StopRecordingResult empty;
    empty.sampleRate = result.sampleRate;
    empty.channels = result.channels;
    empty.transcriptionText = QString();
    empty.cloudSessionId = cloudSessionId;
    co_return empty;
}

QCoro::Task<StopPipeline::FinalText> StopPipeline::awaitSTTAndFinalize(RecordSessionResult result, std::stop_token stop)
{
    HeldChunkSends held;
    held.chunkSends = m_parts.chunks.takeSends();
    held.transportSends = m_parts.transport.takeSends();
    held.finalChunk = m_parts.chunks.takeHeld();
    held.finalTransportChunk = m_parts.transport.takeHeld();
    held.record = m_parts.live;
    StopFallbackChain::Steps steps;
    steps.finish = [this](std::optional<QString> text) { return finishedOnly(finishSession(std::move(text))); };
    steps.forceFinish = [this] { return forceFinish(); };
    // Lives until the chain has run: a replay of the whole recording reads it from there.
    QTemporaryFile replayedRecording;
    steps.storedChunks = [this, &result, &replayedRecording] {
        const std::optional<DictationSession>& record = m_parts.live->record();
        if (!record || record->chunks.isEmpty())
            return std::vector<DictationChunkInfo>();
        const double sampleRate = record->sampleRate.value_or(
            m_parts.recordSession->configuration().audioConfiguration.sampleRate);
        std::vector<DictationChunkInfo> infos = OfflineRecovery::chunkInfos(record->chunks, sampleRate,
                                                                            record->channels.value_or(1));
        // A session that keeps no files, or whose chunks the disk could not all take, still has
        // its whole recording in hand.
        if (infos.size() < std::size_t(record->chunks.size())) {
            if (std::optional<DictationChunkInfo> whole = OfflineRecovery::recordingInfo(result, replayedRecording))
                return std::vector<DictationChunkInfo>{std::move(*whole)};
        }
        return infos;
    };
    const StopFallbackChain chain(m_parts.sttSessionService, m_logger, m_parts.clock);
    const StopFallbackChain::Source source = co_await chain.run(std::move(held), result.duration, stop,
                                                                std::move(steps));
    co_return FinalText{m_parts.live->transcriptionText(), source == StopFallbackChain::Source::partialsOnly,
                        source == StopFallbackChain::Source::replayOutOfTime};
}

QCoro::Task<void> StopPipeline::forceFinish()
{
    log(SessionLogCategory::session, QStringLiteral("Force-finished (fallback path - no text produced)"));
    LiveSession& live = *m_parts.live;
    live.markFinished();
    if (live.record()) {
        const DictationSession failed = live.enterFailed();
        auto storeFinalRecordCall = [&] { return m_parts.records->storeFinal(failed); };
        std::exception_ptr failure = co_await fdn::attempt(storeFinalRecordCall);
        if (failure)
            processLog().error(QStringLiteral("forceFinish failed to persist failed status for session ")
                               + uuidText(m_sessionId) + QStringLiteral(": ") + describe(failure));
    }
    using EmptyTranscriptionError = ProcessedSTTSessionManager::EmptyTranscriptionError;
    m_parts.states.end(DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(
        DictationSessionError::finalTranscriptionFailed(std::make_exception_ptr(EmptyTranscriptionError()))))));
}

QCoro::Task<DictationSession> StopPipeline::finishSession(std::optional<QString> finalTranscription)
{
    LiveSession& live = *m_parts.live;
    log(SessionLogCategory::session, QStringLiteral("finishSession called"),
        {{QStringLiteral("hasFinalTranscription"), boolText(finalTranscription.has_value())},
         {QStringLiteral("isFinished"), boolText(live.isFinished())},
         {QStringLiteral("currentSessionExists"), boolText(live.record().has_value())}});
    if (live.isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - already finished"));
        throw DictationSessionError::sessionAlreadyFinished(m_sessionId);
    }
    if (!live.record() || live.record()->status != DictationSession::Status::processing) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - invalid session state"),
            {{QStringLiteral("hasSession"), boolText(live.record().has_value())},
             {QStringLiteral("sessionStatus"),
              live.record() ? statusText(live.record()->status) : QStringLiteral("nil")}});
        throw DictationSessionError::notRecording();
    }
    const std::shared_ptr<STTSessionServicing>& service = m_parts.sttSessionService;
    const DictationSession taken = *live.record();
    QString text;
    if (finalTranscription)
        text = *finalTranscription;
    else if (service)
        text = service->applyPipeline(taken.completedChunkTranscription());
    else
        text = taken.completedChunkTranscription();
    // A service may join its text to the field's with a space; the writer decides that space
    // again for the field it writes, so the kept text is the words alone.
    text = TranscriptFormatting::withoutJoinSpace(text);
    const QString sourceName = service ? service->lastSessionSourceName() : QStringLiteral("Unknown");
    const DictationSession finished = live.complete(text, sourceName, m_parts.clock.wallNow());
    m_parts.states.end(DictationSessionManagerState::succeeded());
    processLog().info(QStringLiteral("Session ") + uuidText(m_sessionId) + QStringLiteral(" finished successfully"));
    co_return finished;
}

QCoro::Task<void> StopPipeline::failStoppedSession()
{
    m_reactions.cancelBackgroundTasks();
    if (const std::shared_ptr<STTSessionServicing>& service = m_parts.sttSessionService)
        co_await service->cancel();
    co_await m_parts.recording.storeFailed(std::nullopt);
    m_parts.live->markFinished();
    m_parts.states.end(DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(
        DictationSessionError::recordingStopFailed(std::make_exception_ptr(DictationSessionError::notRecording()))))));
}

} // namespace vorela
