// The end of a stop: finishing the session record and the record's last write.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

namespace vorela {

using namespace manager_detail;

namespace {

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

QCoro::Task<DictationSession> ProcessedSTTSessionManager::finishSession(std::optional<QString> finalTranscription)
{
    log(SessionLogCategory::session, QStringLiteral("finishSession called"),
        {{QStringLiteral("hasFinalTranscription"), boolText(finalTranscription.has_value())},
         {QStringLiteral("isFinished"), boolText(m_live->isFinished())},
         {QStringLiteral("currentSessionExists"), boolText(m_live->record().has_value())}});
    if (m_live->isFinished()) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - already finished"));
        throw DictationSessionError::sessionAlreadyFinished(m_sessionId);
    }
    if (!m_live->record() || m_live->record()->status != DictationSession::Status::processing) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - invalid session state"),
            {{QStringLiteral("hasSession"), boolText(m_live->record().has_value())},
             {QStringLiteral("sessionStatus"),
              m_live->record() ? statusText(m_live->record()->status) : QStringLiteral("nil")}});
        throw DictationSessionError::notRecording();
    }
    const DictationSession taken = *m_live->record();
    QString text;
    if (finalTranscription)
        text = *finalTranscription;
    else if (m_sttSessionService)
        text = m_sttSessionService->applyPipeline(taken.completedChunkTranscription());
    else
        text = taken.completedChunkTranscription();
    const QString sourceName = m_sttSessionService ? m_sttSessionService->lastSessionSourceName()
                                                   : QStringLiteral("Unknown");
    DictationSession finished = (m_live->record() ? *m_live->record() : taken).completed(text, clock().wallNow());
    finished.usedSTTEngine = sourceName;
    m_live->record() = finished;
    m_needsFinalPersist = true;
    m_live->markFinished();
    transition(DictationSessionManagerState::succeeded());
    m_states->finishStates();
    m_states->finishVadActivity();
    processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" finished successfully"));
    co_return finished;
}

QCoro::Task<void> ProcessedSTTSessionManager::persistFinalSessionIfNeeded()
{
    if (!m_needsFinalPersist || !m_live->record())
        co_return;
    m_needsFinalPersist = false;
    const DictationSession record = *m_live->record();
    if (!m_records->isPurged()) {
        auto storeFinalRecordCall = [&] { return m_records->storeFinal(record); };
        std::exception_ptr failure = co_await fdn::attempt(storeFinalRecordCall);
        if (failure) {
            processLog().error(QStringLiteral("Failed to persist final transcript for session ") + idText()
                               + QStringLiteral(": ") + describe(failure));
            log(SessionLogCategory::session,
                QStringLiteral("Final transcript persistence failed - keeping session success"),
                {{QStringLiteral("error"), describe(failure)}});
        }
    }
    m_live->writeFinalSummary(record);
}

} // namespace vorela
