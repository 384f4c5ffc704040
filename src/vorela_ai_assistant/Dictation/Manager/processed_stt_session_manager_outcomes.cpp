// What arrives while a dictation runs: chunk transcripts and failures recorded on the session,
// the recording-state and speech-to-text failure observers, and the whole recording kept when a
// session is interrupted.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;

namespace {

qsizetype positionOf(const DictationSession& session, const QUuid& chunkId)
{
    for (qsizetype i = 0; i < session.chunks.size(); ++i) {
        if (session.chunks[i].id == chunkId)
            return i;
    }
    return -1;
}

// Built outside the coroutines: braced lists of literals inside them do not compile on g++ 12.
SessionLogMetadata completedOutcome(const QString& text)
{
    return {{QStringLiteral("status"), QStringLiteral("completed")},
            {QStringLiteral("words"), QString::number(wordCount(text))}};
}

SessionLogMetadata failedOutcome(const QString& description)
{
    return {{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("error"), description}};
}

} // namespace

QCoro::Task<void> ProcessedSTTSessionManager::recordChunkTranscription(QUuid chunkId, QString text)
{
    auto complete = [text](DictationSession::Chunk& chunk) {
        chunk.transcriptionText = text;
        chunk.transcriptionStatus = DictationSession::Chunk::TranscriptionStatus::completed;
    };
    QString dropped = QStringLiteral("chunk result after finish - dropped");
    SessionLogMetadata outcome = completedOutcome(text);
    co_await recordChunkOutcome(chunkId, std::move(dropped), std::move(outcome), std::move(complete));
}

QCoro::Task<void> ProcessedSTTSessionManager::handleChunkTranscriptionFailure(QUuid chunkId, std::exception_ptr error)
{
    const QString description = describe(error);
    auto fail = [description](DictationSession::Chunk& chunk) {
        chunk.transcriptionStatus = DictationSession::Chunk::TranscriptionStatus::failed;
        chunk.transcriptionErrorMessage = description;
    };
    QString dropped = QStringLiteral("chunk failure after finish - dropped");
    SessionLogMetadata outcome = failedOutcome(description);
    const bool recorded = co_await recordChunkOutcome(chunkId, std::move(dropped), std::move(outcome), std::move(fail));
    if (recorded)
        processLog().warning(QStringLiteral("Chunk ") + uuidText(chunkId) + QStringLiteral(" transcription failed: ")
                             + description);
}

QCoro::Task<bool> ProcessedSTTSessionManager::recordChunkOutcome(QUuid chunkId, QString droppedMessage,
                                                                 SessionLogMetadata outcome,
                                                                 std::function<void(DictationSession::Chunk&)> apply)
{
    if (m_isFinished) {
        log(SessionLogCategory::stt, droppedMessage, {{QStringLiteral("chunkId"), uuidText(chunkId)}});
        co_return false;
    }
    if (!m_currentSession)
        throw DictationSessionError::sessionNotFound(m_sessionId);
    const qsizetype position = positionOf(*m_currentSession, chunkId);
    outcome.insert(QStringLiteral("index"), QString::number(position));
    log(SessionLogCategory::chunk, QStringLiteral("Transcribed"), outcome);
    DictationSession updated = *m_currentSession;
    if (position >= 0) {
        DictationSession::Chunk chunk = updated.chunks[position];
        apply(chunk);
        updated = updated.updatingChunk(chunk);
    }
    m_currentSession = updated;
    auto updateSessionCall = [&] { return m_records->storage().updateSession(updated); };
    std::exception_ptr failure = co_await fdn::attempt(updateSessionCall);
    if (failure)
        throw DictationSessionError::storageFailed(failure);
    co_return true;
}

void ProcessedSTTSessionManager::startRecordingStateObserver()
{
    auto body = [weak = weak_from_this(),
                 states = m_recordSession->states()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (true) {
            std::optional<RecordSessionState> state = co_await states.next(token);
            if (!state || token.stop_requested())
                co_return;
            const auto self = weak.lock();
            if (!self)
                co_return;
            co_await self->handleRecordingStateChange(std::move(*state));
        }
    };
    m_recordingStateObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> ProcessedSTTSessionManager::handleRecordingStateChange(RecordSessionState state)
{
    log(SessionLogCategory::audio, QStringLiteral("handleRecordingStateChange"),
        {{QStringLiteral("newState"), state.textForm()}});
    using Kind = RecordSessionState::Kind;
    switch (state.kind()) {
    case Kind::recording:
        // The states stream opens with the current state; only a return from a device problem
        // is a change here.
        if (m_states->state().kind() != DictationSessionManagerState::Kind::recording)
            transition(DictationSessionManagerState::recording());
        break;
    case Kind::microphoneDisconnected:
        log(SessionLogCategory::audio, QStringLiteral("Microphone disconnected"));
        if (!m_stopTask.isValid())
            m_stopTask = makeMicrophoneLossStopTask();
        transition(DictationSessionManagerState::microphoneDisconnected());
        break;
    case Kind::noMicSignal:
        transition(DictationSessionManagerState::noMicSignal());
        break;
    case Kind::error:
        if (state.sessionError())
            co_await failSessionNow(std::make_exception_ptr(*state.sessionError()));
        break;
    case Kind::idle:
    case Kind::starting:
    case Kind::stopping:
        break;
    }
}

fdn::TaskHandle<StopRecordingResult> ProcessedSTTSessionManager::makeMicrophoneLossStopTask()
{
    auto body = [self = shared_from_this()]() -> QCoro::Task<StopRecordingResult> {
        co_await self->m_operationLock->acquire();
        if (self->m_isFinished) {
            self->m_operationLock->release();
            throw DictationSessionError::notRecording();
        }
        co_return co_await self->performStopAndReleaseLock();
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void ProcessedSTTSessionManager::startSTTFailureObserver()
{
    if (!m_sttSessionService)
        return;
    auto body = [weak = weak_from_this(),
                 failures = m_sttSessionService->failureStream()](std::stop_token token) mutable -> QCoro::Task<void> {
        std::optional<STTError> failure = co_await failures.next(token);
        if (!failure || token.stop_requested())
            co_return;
        const auto self = weak.lock();
        if (!self)
            co_return;
        processLog().error(QStringLiteral("STT service reported mid-session failure: ")
                           + QString::fromUtf8(failure->what()));
        co_await self->failSessionNow(std::make_exception_ptr(*failure));
    };
    m_sttFailureObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> ProcessedSTTSessionManager::preserveRecordedAudio()
{
    const RecordSessionState state = m_recordSession->state();
    using Kind = RecordSessionState::Kind;
    const bool canStop = state.kind() == Kind::recording || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
    const bool isActive = state.kind() == Kind::recording || state.kind() == Kind::noMicSignal;
    log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio"),
        {{QStringLiteral("recordSessionState"), state.textForm()},
         {QStringLiteral("canStop"), boolText(canStop)},
         {QStringLiteral("isActive"), boolText(isActive)}});
    if (!canStop) {
        log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio: no audio to preserve"));
        co_return;
    }
    RecordStop stopped = co_await stopRecordSession();
    RecordSessionResult result = std::move(stopped.result);
    const std::exception_ptr stopFailure = stopped.failure;
    if (stopFailure) {
        processLog().warning(QStringLiteral("Could not preserve full audio (stop failed): ") + describe(stopFailure)
                             + QStringLiteral(". Chunk files on disk remain available."));
        log(SessionLogCategory::audio,
            QStringLiteral("preserveRecordedAudio: preserve failed - falling back to chunk files on disk"),
            {{QStringLiteral("error"), describe(stopFailure)}});
        co_await m_recordSession->cancel();
        co_return;
    }
    std::optional<QString> path;
    auto saveRecordingAudioCall = [&] {
        return m_records->audioFiles().saveRecordingAudio(QUuid::createUuid(), result.audioData);
    };
    auto saveRecordingAudioAttempt = co_await fdn::attempt(saveRecordingAudioCall);
    std::move(saveRecordingAudioAttempt).into(path);
    if (path && m_currentSession) {
        DictationSession preserved = *m_currentSession;
        preserved.status = DictationSession::Status::processing;
        preserved.audioFilePath = *path;
        preserved.duration = result.duration;
        preserved.sampleRate = result.sampleRate;
        preserved.channels = result.channels;
        preserved.completedAt.reset();
        m_currentSession = preserved;
        auto updateSessionCall = [&] { return m_records->storage().updateSession(preserved); };
        co_await fdn::attempt(updateSessionCall);
    }
    processLog().info(QStringLiteral("Preserved recorded audio on session interruption"));
    log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio: preserved audio saved"));
}

} // namespace vorela
