#pragma once

// The dictation session rows of table dictation_sessions, as the session manager and the readers
// of the history write and read them.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/dictation_storage_error.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

// Every operation fails only with DictationStorageError.
class DictationSessionStorage
{
public:
    virtual ~DictationSessionStorage() = default;

    // A row with the same id already stored fails.
    virtual QCoro::Task<void> insertSession(DictationSession session) = 0;
    // Writes every column of the stored row; a session that is not stored changes nothing and
    // still succeeds.
    virtual QCoro::Task<void> updateSession(DictationSession session) = 0;
    // Inserts the row, or replaces every column of the stored one: a session whose first insert
    // failed still reaches the history with its final or failure state.
    virtual QCoro::Task<void> upsertSession(DictationSession session) = 0;
    virtual QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) = 0;
    // In the database's order.
    virtual QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status status) = 0;
    // A session that is not stored is no error.
    virtual QCoro::Task<void> deleteSession(QUuid id) = 0;
    // Set when the rows written here are held until the database opens instead of stored: why
    // it could not be opened.
    virtual std::exception_ptr rowsHeldBecause() const { return nullptr; }
};

// The rows in the user's database. Operations run one at a time, in the order they were called
// (a session's insert, updates and delete land in that order whoever awaits them); the SQL runs
// on the database's own connection queue. Any failure (database not open, a statement, a row
// that does not read) is databaseError carrying the cause.
class DatabaseDictationSessionStorage final : public DictationSessionStorage
{
public:
    // `audioFileStorage` travels with the rows for their users; no operation here touches it.
    DatabaseDictationSessionStorage(std::shared_ptr<DatabaseKit::DatabaseManager> database,
                                    std::shared_ptr<DictationAudioFileStorageProtocol> audioFileStorage);

    const std::shared_ptr<DictationAudioFileStorageProtocol>& audioFileStorage() const { return m_audioFileStorage; }

    QCoro::Task<void> insertSession(DictationSession session) override;
    QCoro::Task<void> updateSession(DictationSession session) override;
    QCoro::Task<void> upsertSession(DictationSession session) override;
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override;
    QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status status) override;
    QCoro::Task<void> deleteSession(QUuid id) override;

    // The queue of operations: each waits for the one called before it.
    struct Turns;

private:
    std::shared_ptr<DatabaseKit::DatabaseManager> m_database;
    std::shared_ptr<DictationAudioFileStorageProtocol> m_audioFileStorage;
    std::shared_ptr<Turns> m_turns;
};

// For sessions that are not to be kept: writes do nothing, loads find nothing; nothing fails.
class NoOpDictationSessionStorage final : public DictationSessionStorage
{
public:
    QCoro::Task<void> insertSession(DictationSession session) override;
    QCoro::Task<void> updateSession(DictationSession session) override;
    QCoro::Task<void> upsertSession(DictationSession session) override;
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override;
    QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status status) override;
    QCoro::Task<void> deleteSession(QUuid id) override;
};

// For a session that is kept but whose user's database could not be opened: its rows are held
// for that user (`HeldHistoryRows`) and stored once the database opens; loads find the held rows.
// Once the held rows went into an opened database, a session still running writes and reads
// there; a write it refuses is held again. Nothing fails.
class UnavailableDictationSessionStorage final : public DictationSessionStorage
{
public:
    UnavailableDictationSessionStorage(std::exception_ptr openFailure, QString userId);

    QCoro::Task<void> insertSession(DictationSession session) override;
    QCoro::Task<void> updateSession(DictationSession session) override;
    QCoro::Task<void> upsertSession(DictationSession session) override;
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override;
    QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status status) override;
    QCoro::Task<void> deleteSession(QUuid id) override;
    std::exception_ptr rowsHeldBecause() const override { return m_openFailure; }

private:
    using OpenedPtr = std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>;
    // The opened database's rows, over one queue per database so that the session's writes land
    // in their order.
    DictationSessionStorage& stored(const OpenedPtr& database);
    // `write` on the opened database; the row is held when it refuses.
    template<typename Write>
    QCoro::Task<void> writeOrHold(OpenedPtr database, DictationSession session, Write write);

    std::exception_ptr m_openFailure;
    QString m_userId;
    OpenedPtr m_storedIn;
    std::shared_ptr<DatabaseDictationSessionStorage> m_stored;
};

} // namespace vorela
