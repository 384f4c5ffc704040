#pragma once
// History rows (dictations and readings) made while their user's database would not open, as on
// a disk full from the start: held by user, each in its latest form, and stored once that user's
// database opens. A copy lies in `held_rows_files`, so that a quit while the disk is still full
// loses none: the next start holds them again, for the same data folder only. Thread-safe.

#include "Database/database_accessor.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

namespace vorela {

class HeldHistoryRows
{
public:
    // Rows held on in `spillFolder`'s files, those of an earlier process included.
    explicit HeldHistoryRows(QString spillFolder);

    // The process's rows, copied in `held_rows_files::processFolder()`; never destroyed.
    static HeldHistoryRows& process();

    // Held in place of a row held before under the same id.
    void holdDictation(const QString& userId, const DictationSession& session);
    // As a stored row's update: a session not held changes nothing.
    void updateDictation(const QString& userId, const DictationSession& session);
    void dropDictation(const QString& userId, QUuid id);
    std::optional<DictationSession> dictation(const QString& userId, QUuid id) const;
    QList<DictationSession> dictations(const QString& userId, DictationSession::Status status) const;
    void holdReading(const QString& userId, const TTSSession& reading);
    bool holdsAny(const QString& userId) const;

    // Stores `userId`'s rows into `database`, each under its own id, so that a row stored twice is
    // still one; a row the database refuses stays held. Whether any went in.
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
    Held take(const QString& userId);
    void putBack(const QString& userId, const Held& unstored);
    // Writes `userId`'s file anew from what is held, or removes it once nothing is.
    void spill(const QString& userId) const;
    void readSpilled();

    const QString m_spillFolder;
    // Held through each write of a file, so that the latest form is the one written last.
    mutable std::mutex m_spillMutex;
    mutable std::mutex m_mutex;
    QHash<QString, Held> m_held;
};

} // namespace vorela
