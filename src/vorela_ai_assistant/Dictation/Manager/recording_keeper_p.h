#pragma once
// The whole recording on disk and on the session's record: saved when a stop or a suspend secures
// it, attached to the record while the stop goes on, kept when an interrupted session fails, and
// the failed record's last write. Main thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace vorela {

class LiveSession;
class SessionRecordKeeper;

class RecordingKeeper final
{
public:
    RecordingKeeper(std::shared_ptr<LiveSession> session, std::shared_ptr<SessionRecordKeeper> records);

    // The log of what is kept from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    // The saved file's path; throws the store's error.
    QCoro::Task<QString> save(QByteArray audio) const;
    // The record processing the recording (at `path`, when it was saved), written; throws the
    // store's error.
    QCoro::Task<void> storeProcessing(RecordSessionResult result, std::optional<QString> path) const;
    // Saves the recording and points the record at it (written unless purged); a failure is only
    // logged.
    QCoro::Task<void> attach(RecordSessionResult result) const;
    // The interrupted session's recording saved and the record processing it; the stores'
    // failures leave the chunk files as they are.
    QCoro::Task<void> keepInterrupted(RecordSessionResult result) const;
    // The recording stopped, when it still can, and kept as above; a stop that fails cancels it
    // and leaves the chunk files on disk.
    QCoro::Task<void> keepInterruptedFrom(std::shared_ptr<RecordSession> recording) const;
    // The record written failed; with `audio`, that recording is saved first and the record
    // points at it. The write's own failure is ignored.
    QCoro::Task<void> storeFailed(std::optional<QByteArray> audio) const;

private:
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const std::shared_ptr<LiveSession> m_session;
    const std::shared_ptr<SessionRecordKeeper> m_records;
    std::shared_ptr<DictationSessionLogging> m_logger;
};

} // namespace vorela
