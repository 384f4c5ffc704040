// The entry points besides the start: stop, cancel, suspend, purge, the insertion bookkeeping and
// the failure entry.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_stop_p.h"
#include "Dictation/Manager/session_ending_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/stop_pipeline_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::stopRecordingWithoutInsertion()
{
    m_delivery->skipInsertion();
    return stopRecording();
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::stopRecordingAfterUndo()
{
    m_delivery->insertAtTheCaretOnly();
    return stopRecording();
}

QCoro::Task<StopRecordingResult> ProcessedSTTSessionManager::stopRecording()
{
    return m_sessionStop->stopRecording(shared_from_this());
}

QCoro::Task<void> ProcessedSTTSessionManager::cancelSession()
{
    log(SessionLogCategory::session, QStringLiteral("ProcessedSTTSessionManager.cancelSession called"),
        {{QStringLiteral("isFinished"), boolText(m_live->isFinished())},
         {QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("generation"), QString::number(m_sessionGeneration)},
         {QStringLiteral("keeps"), boolText(m_keepWhenCancelled)}});
    if (m_live->isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("cancelSession no-op - already finished"));
        co_return;
    }
    co_await m_operationLock->acquire();
    if (m_live->isFinished()) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("cancelSession no-op - finished after acquiring lock"));
        co_return;
    }
    if (m_keepWhenCancelled) {
        co_await m_ending->keep(m_stop->suspendedAudio());
        m_operationLock->release();
        processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" cancelled, kept for a retry"));
        co_return;
    }
    co_await m_ending->cancel();
    m_operationLock->release();
    startPurge();
    processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" cancelled"));
}

QCoro::Task<void> ProcessedSTTSessionManager::suspendRecording()
{
    log(SessionLogCategory::session, QStringLiteral("suspendRecording called"),
        {{QStringLiteral("managerState"), m_states->state().textForm()},
         {QStringLiteral("hasSuspendedResult"), boolText(m_stop->hasSuspendedResult())},
         {QStringLiteral("recordSessionState"), m_recordSession->state().textForm()}});
    co_await m_operationLock->acquire();
    if (m_stop->hasSuspendedResult()) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("suspendRecording no-op - already suspended"));
        co_return;
    }
    const RecordSessionState stateNow = m_recordSession->state();
    if (!ManagerStop::recordingCanStop(stateNow)) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("suspendRecording rejected - not recording"),
            {{QStringLiteral("recordSessionState"), stateNow.textForm()}});
        throw DictationSessionError::notRecording();
    }
    std::optional<bool> kept;
    auto suspendCall = [&] { return m_stop->suspend(); };
    auto suspendAttempt = co_await fdn::attempt(suspendCall);
    const std::exception_ptr failure = std::move(suspendAttempt).into(kept);
    m_operationLock->release();
    if (failure)
        std::rethrow_exception(failure);
    if (!*kept)
        co_return;
    processLog().info(QStringLiteral("Session ") + idText()
                      + QStringLiteral(" recording suspended (audio saved, STT pending)"));
}

QCoro::Task<void> ProcessedSTTSessionManager::purgePersistedSession()
{
    // The keeper outlives this call even when the manager's last owner lets go meanwhile.
    const std::shared_ptr<SessionRecordKeeper> records = m_records;
    co_await records->purge(m_sessionLogger);
}

void ProcessedSTTSessionManager::startPurge()
{
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this()]() -> QCoro::Task<void> { co_await self->purgePersistedSession(); });
}

QCoro::Task<void> ProcessedSTTSessionManager::recordInsertionApp(QString bundleId, std::optional<QString> name)
{
    // The live record outlives this call even when the manager's last owner lets go meanwhile.
    const std::shared_ptr<LiveSession> live = m_live;
    co_await live->recordInsertionApp(std::move(bundleId), std::move(name));
}

void ProcessedSTTSessionManager::failSession(std::exception_ptr error)
{
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this(), error]() -> QCoro::Task<void> { co_await self->failSessionNow(error); });
}

QCoro::Task<void> ProcessedSTTSessionManager::failSessionNow(std::exception_ptr error)
{
    // Held for the whole entry: an observer may be the last owner.
    const auto keepAlive = shared_from_this();
    co_await m_ending->fail(std::move(error));
}

} // namespace vorela
