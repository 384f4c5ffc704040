#pragma once
// The session's record while the dictation runs: its current value, whether it has finished, the
// chunk outcomes and the insertion app written onto it and into the store, and the summary the
// session log gets at the end. Main thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class SessionRecordKeeper;

class LiveSession final
{
public:
    LiveSession(QUuid sessionId, std::shared_ptr<SessionRecordKeeper> records);

    // The log of what is recorded from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    std::optional<DictationSession>& record() { return m_record; }
    const std::optional<DictationSession>& record() const { return m_record; }
    bool isFinished() const { return m_finished; }
    void markFinished() { m_finished = true; }
    // The record's transcript; "" before it has one.
    QString transcriptionText() const;

    // The record processing the stopped recording, kept and returned. Needs a record.
    DictationSession enterProcessing(const RecordSessionResult& result, std::optional<QString> audioFilePath);
    // A copy of the record marked failed, kept and returned. Needs a record.
    DictationSession enterFailed();
    // The record completed with the text by `engine`, kept and returned; the session has
    // finished and its final write is due. Needs a record.
    DictationSession complete(const QString& text, const QString& engine, const QDateTime& now);
    // Once after `complete`: the record's final write (skipped after a purge; a failure only
    // logged, the session stays a success), then the summary.
    QCoro::Task<void> writeFinal();

    // The chunk's transcript or failure on the record and in the store; after the finish it is
    // only logged as dropped. Throws when there is no record or the store fails.
    QCoro::Task<void> recordChunkTranscription(QUuid chunkId, QString text);
    QCoro::Task<void> recordChunkFailure(QUuid chunkId, std::exception_ptr error);
    // A short tail merged into the chunk `chunkId`, whose file now holds its audio too, is heard
    // on its own as `tailId`: its outcome lands on that chunk, whose text joins what each of its
    // parts was heard as, in order, and which is completed once every part was heard.
    void addMergedTail(QUuid chunkId, QUuid tailId);

    // The application the text went into, on the record and in the store; without a record, or
    // when the store fails, only a warning in the process log.
    QCoro::Task<void> recordInsertionApp(QString bundleId, std::optional<QString> name);

    // Each chunk's result, the final transcription and the completion, in the session log.
    void writeFinalSummary(const DictationSession& session) const;

private:
    // What a chunk, or a tail merged into one, was heard as.
    struct Heard
    {
        std::optional<QString> text;
        // The failure's description.
        std::optional<QString> error;
    };
    // The parts of a chunk that tails were merged into: its own id first, then each tail's.
    struct MergedParts
    {
        std::vector<QUuid> ids;
        std::map<QUuid, Heard> heard;
    };

    // False when the session had finished and the outcome was dropped.
    QCoro::Task<bool> recordChunkOutcome(QUuid chunkId, QString droppedMessage, SessionLogMetadata logged, Heard heard);
    // `chunk` with what its part `partId` was heard as.
    DictationSession::Chunk hearing(DictationSession::Chunk chunk, const QUuid& partId, Heard heard);
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const QUuid m_sessionId;
    const std::shared_ptr<SessionRecordKeeper> m_records;
    std::shared_ptr<DictationSessionLogging> m_logger;
    std::optional<DictationSession> m_record;
    // By the chunk's id, and each tail's chunk by the tail's id.
    std::map<QUuid, MergedParts> m_merged;
    std::map<QUuid, QUuid> m_tailChunks;
    bool m_finished = false;
    bool m_finalWriteDue = false;
};

} // namespace vorela
