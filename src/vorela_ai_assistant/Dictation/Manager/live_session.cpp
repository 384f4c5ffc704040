#include "Dictation/Manager/live_session_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Foundation/attempt.h"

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

} // namespace

LiveSession::LiveSession(QUuid sessionId, std::shared_ptr<SessionRecordKeeper> records)
    : m_sessionId(sessionId)
    , m_records(std::move(records))
{
}

QString LiveSession::transcriptionText() const
{
    if (!m_record || !m_record->transcriptionText)
        return QString();
    return *m_record->transcriptionText;
}

DictationSession LiveSession::enterProcessing(const RecordSessionResult& result, std::optional<QString> audioFilePath)
{
    DictationSession processing = *m_record;
    processing.status = DictationSession::Status::processing;
    if (audioFilePath)
        processing.audioFilePath = *audioFilePath;
    processing.duration = result.duration;
    processing.sampleRate = result.sampleRate;
    processing.channels = result.channels;
    processing.completedAt.reset();
    m_record = processing;
    return processing;
}

DictationSession LiveSession::enterFailed()
{
    DictationSession failed = *m_record;
    failed.status = DictationSession::Status::failed;
    m_record = failed;
    return failed;
}

DictationSession LiveSession::complete(const QString& text, const QString& engine, const QDateTime& now)
{
    DictationSession finished = m_record->completed(text, now);
    finished.usedSTTEngine = engine;
    m_record = finished;
    m_finalWriteDue = true;
    m_finished = true;
    return finished;
}

QCoro::Task<void> LiveSession::writeFinal()
{
    if (!m_finalWriteDue || !m_record)
        co_return;
    m_finalWriteDue = false;
    const DictationSession record = *m_record;
    if (!m_records->isPurged()) {
        auto storeFinalRecordCall = [&] { return m_records->storeFinal(record); };
        std::exception_ptr failure = co_await fdn::attempt(storeFinalRecordCall);
        if (failure) {
            processLog().error(QStringLiteral("Failed to persist final transcript for session ") + uuidText(m_sessionId)
                               + QStringLiteral(": ") + describe(failure));
            log(SessionLogCategory::session,
                QStringLiteral("Final transcript persistence failed - keeping session success"),
                {{QStringLiteral("error"), describe(failure)}});
        }
    }
    writeFinalSummary(record);
}

QCoro::Task<void> LiveSession::recordChunkTranscription(QUuid chunkId, QString text)
{
    auto complete = [text](DictationSession::Chunk& chunk) {
        chunk.transcriptionText = text;
        chunk.transcriptionStatus = DictationSession::Chunk::TranscriptionStatus::completed;
    };
    QString dropped = QStringLiteral("chunk result after finish - dropped");
    SessionLogMetadata outcome = completedOutcome(text);
    co_await recordChunkOutcome(chunkId, std::move(dropped), std::move(outcome), std::move(complete));
}

QCoro::Task<void> LiveSession::recordChunkFailure(QUuid chunkId, std::exception_ptr error)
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

QCoro::Task<bool> LiveSession::recordChunkOutcome(QUuid chunkId, QString droppedMessage, SessionLogMetadata outcome,
                                                  std::function<void(DictationSession::Chunk&)> apply)
{
    if (m_finished) {
        log(SessionLogCategory::stt, droppedMessage, {{QStringLiteral("chunkId"), uuidText(chunkId)}});
        co_return false;
    }
    if (!m_record)
        throw DictationSessionError::sessionNotFound(m_sessionId);
    const qsizetype position = positionOf(*m_record, chunkId);
    outcome.insert(QStringLiteral("index"), QString::number(position));
    log(SessionLogCategory::chunk, QStringLiteral("Transcribed"), outcome);
    DictationSession updated = *m_record;
    if (position >= 0) {
        DictationSession::Chunk chunk = updated.chunks[position];
        apply(chunk);
        updated = updated.updatingChunk(chunk);
    }
    m_record = updated;
    auto updateSessionCall = [&] { return m_records->storage().updateSession(updated); };
    std::exception_ptr failure = co_await fdn::attempt(updateSessionCall);
    if (failure)
        throw DictationSessionError::storageFailed(failure);
    co_return true;
}

QCoro::Task<void> LiveSession::recordInsertionApp(QString bundleId, std::optional<QString> name)
{
    if (!m_record) {
        processLog().warning(QStringLiteral("recordInsertionApp: no current session for ") + uuidText(m_sessionId));
        co_return;
    }
    m_record = m_record->withInsertionApp(std::move(name), std::move(bundleId));
    const DictationSession updated = *m_record;
    try {
        co_await m_records->storage().updateSession(updated);
    } catch (...) {
        processLog().warning(QStringLiteral("Failed to persist insertion app for session ") + uuidText(m_sessionId)
                             + QStringLiteral(": ") + describe(std::current_exception()));
    }
}

// Counts and lengths only: the session log goes into problem reports, and never holds the words.
void LiveSession::writeFinalSummary(const DictationSession& session) const
{
    if (!m_logger)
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
             {QStringLiteral("textLength"), QString::number(chunk.transcriptionText.value_or(QString()).size())},
             {QStringLiteral("error"), chunk.transcriptionErrorMessage.value_or(QString())}});
    }
    const QString engine = session.usedSTTEngine.value_or(QStringLiteral("Unknown"));
    log(SessionLogCategory::stt, QStringLiteral("Final transcription"),
        {{QStringLiteral("textLength"), QString::number(text.size())},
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

void LiveSession::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

} // namespace vorela
