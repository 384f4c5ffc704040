// The end of a stop: the session record finished with its text.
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
    const DictationSession finished = m_live->complete(text, sourceName, clock().wallNow());
    transition(DictationSessionManagerState::succeeded());
    m_states->finishStates();
    m_states->finishVadActivity();
    processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" finished successfully"));
    co_return finished;
}

} // namespace vorela
