// The end of a stop: the held-back final chunks and the service's final transcript, finishing
// the session record, inserting the text and the record's last write.
#include "Dictation/Manager/processed_stt_session_manager.h"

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

QString statusText(DictationSession::Chunk::TranscriptionStatus status)
{
    using Status = DictationSession::Chunk::TranscriptionStatus;
    switch (status) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::processing:
        return QStringLiteral("processing");
    case Status::completed:
        return QStringLiteral("completed");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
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

QCoro::Task<DictationSession> ProcessedSTTSessionManager::finishSession(std::optional<QString> finalTranscription)
{
    log(SessionLogCategory::session, QStringLiteral("finishSession called"),
        {{QStringLiteral("hasFinalTranscription"), boolText(finalTranscription.has_value())},
         {QStringLiteral("isFinished"), boolText(m_isFinished)},
         {QStringLiteral("currentSessionExists"), boolText(m_currentSession.has_value())}});
    if (m_isFinished) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - already finished"));
        throw DictationSessionError::sessionAlreadyFinished(m_sessionId);
    }
    if (!m_currentSession || m_currentSession->status != DictationSession::Status::processing) {
        log(SessionLogCategory::session, QStringLiteral("finishSession rejected - invalid session state"),
            {{QStringLiteral("hasSession"), boolText(m_currentSession.has_value())},
             {QStringLiteral("sessionStatus"),
              m_currentSession ? statusText(m_currentSession->status) : QStringLiteral("nil")}});
        throw DictationSessionError::notRecording();
    }
    const DictationSession taken = *m_currentSession;
    QString text;
    if (finalTranscription)
        text = *finalTranscription;
    else if (m_sttSessionService)
        text = m_sttSessionService->applyPipeline(taken.completedChunkTranscription());
    else
        text = taken.completedChunkTranscription();
    const QString sourceName = m_sttSessionService ? m_sttSessionService->lastSessionSourceName()
                                                   : QStringLiteral("Unknown");
    DictationSession finished = (m_currentSession ? *m_currentSession : taken).completed(text, clock().wallNow());
    finished.usedSTTEngine = sourceName;
    m_currentSession = finished;
    m_needsFinalPersist = true;
    m_isFinished = true;
    transition(DictationSessionManagerState::succeeded());
    m_states->finishStates();
    m_states->finishVadActivity();
    processLog().info(QStringLiteral("Session ") + idText() + QStringLiteral(" finished successfully"));
    co_return finished;
}

QCoro::Task<std::optional<InsertionReport>> ProcessedSTTSessionManager::insertFinalText(QString text,
                                                                                        bool autoCopyEnabled)
{
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    processLog().debug(QStringLiteral("Inserting final transcript: ") + QString::number(text.size())
                       + QStringLiteral(" chars, autoCopy=") + boolText(autoCopyEnabled));
    std::optional<CaptureBoundaryPreparer> onWillPaste;
    if (m_onWillPasteFinalTextProvider)
        onWillPaste = m_onWillPasteFinalTextProvider();
    InsertionReport report = co_await m_insertText(text, !autoCopyEnabled, std::move(onWillPaste));
    co_return report;
}

QCoro::Task<void> ProcessedSTTSessionManager::persistFinalSessionIfNeeded()
{
    if (!m_needsFinalPersist || !m_currentSession)
        co_return;
    m_needsFinalPersist = false;
    const DictationSession record = *m_currentSession;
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
    writeFinalSummary(record);
}

void ProcessedSTTSessionManager::writeFinalSummary(const DictationSession& session) const
{
    if (!m_sessionLogger)
        return;
    const QString text = session.transcriptionText.value_or(QString());
    const qsizetype words = wordCount(text);
    qsizetype succeeded = 0;
    qsizetype failed = 0;
    using Status = DictationSession::Chunk::TranscriptionStatus;
    for (const DictationSession::Chunk& chunk : session.chunks) {
        if (chunk.transcriptionStatus == Status::completed)
            ++succeeded;
        if (chunk.transcriptionStatus == Status::failed)
            ++failed;
        log(SessionLogCategory::stt, QStringLiteral("Chunk STT result"),
            {{QStringLiteral("index"), QString::number(chunk.index)},
             {QStringLiteral("status"), statusText(chunk.transcriptionStatus)},
             {QStringLiteral("text"), chunk.transcriptionText.value_or(QStringLiteral("(empty)"))},
             {QStringLiteral("error"), chunk.transcriptionErrorMessage.value_or(QString())}});
    }
    const QString engine = session.usedSTTEngine.value_or(QStringLiteral("Unknown"));
    log(SessionLogCategory::stt, QStringLiteral("Final transcription"),
        {{QStringLiteral("text"), session.transcriptionText.value_or(QStringLiteral("(empty)"))},
         {QStringLiteral("totalChunks"), QString::number(session.chunks.size())},
         {QStringLiteral("succeeded"), QString::number(succeeded)},
         {QStringLiteral("failed"), QString::number(failed)},
         {QStringLiteral("engine"), engine}});
    log(SessionLogCategory::session, QStringLiteral("Completed"),
        {{QStringLiteral("status"), QStringLiteral("succeeded")},
         {QStringLiteral("duration"), seconds1(session.duration.value_or(0))},
         {QStringLiteral("words"), QString::number(words)},
         {QStringLiteral("engineFinal"), engine}});
}

} // namespace vorela
