// The teardown of the session's tasks, the stopped recording secured through the recording
// keeper, and the end of a session whose stop failed.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Foundation/attempt.h"

namespace vorela {

using namespace manager_detail;

void ProcessedSTTSessionManager::cancelBackgroundTasks()
{
    m_stopTask.cancel();
    m_stopTask = {};
    m_tasks->cancelAll();
    m_states->finishVadActivity();
    m_chunks->cancelSends();
    m_transport->cancelSends();
}

QCoro::Task<QString> ProcessedSTTSessionManager::saveFullRecordingAudio(QByteArray audio)
{
    std::exception_ptr failure;
    try {
        QString path = co_await m_recording->save(audio);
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
    auto storeProcessingCall = [&] { return m_recording->storeProcessing(result, audioFilePath); };
    std::exception_ptr failure = co_await fdn::attempt(storeProcessingCall);
    if (!failure)
        co_return;
    co_await failStoppedSession(std::nullopt);
    throw DictationSessionError::storageFailed(failure);
}

QCoro::Task<void> ProcessedSTTSessionManager::failStoppedSession(std::optional<QByteArray> audio)
{
    cancelBackgroundTasks();
    if (m_sttSessionService)
        co_await m_sttSessionService->cancel();
    co_await m_recording->storeFailed(std::move(audio));
    m_live->markFinished();
    transition(DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(
        DictationSessionError::recordingStopFailed(std::make_exception_ptr(DictationSessionError::notRecording()))))));
    m_states->finishStates();
    m_states->finishVadActivity();
}

} // namespace vorela
