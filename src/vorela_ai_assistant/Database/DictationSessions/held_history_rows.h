#pragma once
// History rows (dictations and readings) made while their user's database would not open, as on
// a disk full from the start: held by user, each in its latest form, and stored once that user's
// database opens. A copy lies in `held_rows_files`, so that a quit while the disk is still full
// loses none: the next start holds them again, for the same data folder only. Thread-safe.

#include "Database/DictationSessions/held_recordings.h"
#include "Database/database_accessor.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorela {

class HeldHistoryRows
{
public:
    // Rows held on in `spillFolder`'s files, those of an earlier process included, with a row of
    // its own for each recording held there that no row names.
    explicit HeldHistoryRows(QString spillFolder);

    // The process's rows, copied in `held_rows_files::processFolder()`; never destroyed.
    static HeldHistoryRows& process();

    // Each of these returns the database that opened for `userId` since its rows were stored,
    // holding nothing then: the caller writes there. Null when the row is held.
    // Held in place of a row held before under the same id.
    DatabaseAccessor::DatabasePtr holdDictation(const QString& userId, const DictationSession& session);
    // As a stored row's update: a session neither held nor being stored changes nothing.
    DatabaseAccessor::DatabasePtr updateDictation(const QString& userId, const DictationSession& session);
    DatabaseAccessor::DatabasePtr dropDictation(const QString& userId, QUuid id);
    // The database `userId`'s held rows went into last, while it lasts; null when none did.
    DatabaseAccessor::DatabasePtr opened(const QString& userId) const;
    // `database` refused a row: rows are held again until the next store.
    void refusedBy(const QString& userId, const DatabaseAccessor::DatabasePtr& database);
    std::optional<DictationSession> dictation(const QString& userId, QUuid id) const;
    QList<DictationSession> dictations(const QString& userId, DictationSession::Status status) const;
    void holdReading(const QString& userId, const TTSSession& reading);
    // Holds the whole recording that the data folder refused, to be written at `path` (which a
    // row held names) before the rows are stored; dropped with the row. Whether it is held.
    bool holdRecording(const QString& userId, const QString& path, const QByteArray& wav);
    void dropRecording(const QString& userId, const QString& path);
    // Rows or recordings.
    bool holdsAny(const QString& userId) const;
    // At a quit, tries again what may work by now: writes the held recordings to their places,
    // then spills those held in memory. How many are still held in memory only, lost at the quit.
    QCoro::Task<qsizetype> keepRecordingsForQuit();
    // The users anything is held for.
    QStringList heldUsers() const;

    // Writes `userId`'s held recordings to their places, then stores the rows into `database`,
    // each under its own id, so that a row stored twice is still one, and forms held while they
    // were written after them; a row the database refuses stays held, and all of them while a
    // recording cannot be written. Once all went in, later rows of the user go to `database`. Whether any went in.
    QCoro::Task<bool> storeInto(QString userId, DatabaseAccessor::DatabasePtr database);

    // `opener`, storing the rows held for a user once that user's database opens, then calling
    // `stored` when any went in.
    static DatabaseAccessor::Opener storingHeldRows(DatabaseAccessor::Opener opener, std::function<void()> stored);

    struct Held
    {
        QList<DictationSession> dictations;
        QList<TTSSession> readings;
    };

private:
    // Takes `userId`'s rows out while they are written, so that a second store does not write
    // them as well; `putBack` returns those not written unless newer forms came meanwhile.
    // Nothing once all are stored: `database` is then the user's opened one. A `first` take
    // while another store is under way takes nothing.
    Held take(const QString& userId, const DatabaseAccessor::DatabasePtr& database, bool first);
    void putBack(const QString& userId, const Held& unstored);
    // Writes `userId`'s file anew from what is held, or removes it once nothing is.
    void spill(const QString& userId) const;
    void readSpilled();
    // A row, failed and kept for Retry, for each spilled recording an earlier process held
    // without one (its row's spill failed, or the process died before it).
    void holdUnnamedRecordings();

    const QString m_spillFolder;
    // Held through each write of a file, so that the latest form is the one written last.
    mutable std::mutex m_spillMutex;
    mutable std::mutex m_mutex;
    QHash<QString, Held> m_held;
    // The ids of the rows being written, whose newer forms are held to be written after them.
    QHash<QString, QSet<QUuid>> m_writing;
    QHash<QString, std::weak_ptr<DatabaseKit::SQLiteDatabaseManager>> m_opened;
    HeldRecordings m_recordings;
};

} // namespace vorela
