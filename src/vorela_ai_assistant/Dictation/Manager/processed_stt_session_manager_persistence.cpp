// Securing the stopped recording on disk and in the session record, the teardown of the
// session's tasks, and the end of a session whose stop failed.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"

namespace vorela {

using namespace manager_detail;

void ProcessedSTTSessionManager::cancelBackgroundTasks()
{
    m_stopTask.cancel();
    m_stopTask = {};
    m_segmentConsumerTask.cancel();
    m_segmentConsumerTask = {};
    m_vadActivityDrainTask.cancel();
    m_vadActivityDrainTask = {};
    m_states->finishVadActivity();
    m_transportConsumerTask.cancel();
    m_transportConsumerTask = {};
    m_recordingStateObserverTask.cancel();
    m_recordingStateObserverTask = {};
    m_sttFailureObserverTask.cancel();
    m_sttFailureObserverTask = {};
    m_sttStartupTask.cancel();
    m_sttStartupTask = {};
    m_chunks->cancelSends();
    m_transport->cancelSends();
}

QCoro::Task<QString> ProcessedSTTSessionManager::saveFullRecordingAudio(QByteArray audio)
{
    std::exception_ptr failure;
    try {
        QString path = co_await m_records->audioFiles().saveRecordingAudio(QUuid::createUuid(), audio);
        co_return path;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await failStoppedSession(audio);
    throw DictationSessionError::audioSaveFailed(failure);
}

QCoro::Task<void> ProcessedSTTSessionManager::persistProcessingSession(RecordSessionResult result,
                                                                       QString audioFilePath)
{
    if (!m_live->record())
        co_return;
    const DictationSession processing = m_live->enterProcessing(result, audioFilePath);
    auto updateSessionCall = [&] { return m_records->storage().updateSession(processing); };
    std::exception_ptr failure = co_await fdn::attempt(updateSessionCall);
    if (!failure)
        co_return;
    co_await failStoppedSession(std::nullopt);
    throw DictationSessionError::storageFailed(failure);
}

QCoro::Task<void> ProcessedSTTSessionManager::persistFullAudioAndResult(RecordSessionResult result)
{
    auto warn = [this](const std::exception_ptr& error) {
        processLog().warning(QStringLiteral("Overlapped full-audio persistence failed: ") + describe(error));
        log(SessionLogCategory::session, QStringLiteral("Overlapped full-audio persistence failed"),
            {{QStringLiteral("error"), describe(error)}});
    };
    QString path;
    try {
        path = co_await m_records->audioFiles().saveRecordingAudio(QUuid::createUuid(), result.audioData);
    } catch (...) {
        warn(std::current_exception());
        co_return;
    }
    if (!m_live->record())
        co_return;
    m_live->record() = m_live->record()->withAudioFilePath(path);
    if (m_records->isPurged())
        co_return;
    const DictationSession updated = *m_live->record();
    try {
        co_await m_records->storage().updateSession(updated);
    } catch (...) {
        warn(std::current_exception());
    }
}

QCoro::Task<void> ProcessedSTTSessionManager::failStoppedSession(std::optional<QByteArray> audio)
{
    cancelBackgroundTasks();
    if (m_sttSessionService)
        co_await m_sttSessionService->cancel();
    if (m_live->record()) {
        DictationSession stored = *m_live->record();
        stored.status = DictationSession::Status::failed;
        if (audio) {
            std::optional<QString> path;
            auto saveRecordingAudioCall = [&] {
                return m_records->audioFiles().saveRecordingAudio(QUuid::createUuid(), *audio);
            };
            auto saveRecordingAudioAttempt = co_await fdn::attempt(saveRecordingAudioCall);
            std::move(saveRecordingAudioAttempt).into(path);
            if (path) {
                DictationSession kept = *m_live->record();
                kept.status = DictationSession::Status::processing;
                kept.audioFilePath = *path;
                kept.duration = 0;
                kept.sampleRate = 0;
                kept.channels = 0;
                kept.completedAt.reset();
                m_live->record() = kept;
                stored = kept;
                stored.status = DictationSession::Status::failed;
            }
        }
        auto storeFinalRecordCall = [&] { return m_records->storeFinal(stored); };
        co_await fdn::attempt(storeFinalRecordCall);
    }
    m_live->markFinished();
    transition(DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(
        DictationSessionError::recordingStopFailed(std::make_exception_ptr(DictationSessionError::notRecording()))))));
    m_states->finishStates();
    m_states->finishVadActivity();
}

} // namespace vorela
