#pragma once

// The database manager: opens one SQLite file per configuration, applies its named migrations
// once each, creates the configured record tables, and serves record stores, reads and write
// blocks on that file's connection. Beside it two read-only connections, each on its own queue
// and opened on its first read, serve long reads that must never hold up a save or each other.

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_connection.h"
#include "DatabaseKit/sqlite_record_store.h"
#include "DatabaseKit/sqlite_write_context.h"
#include "Foundation/actor.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace DatabaseKit {

class DatabaseManager
{
public:
    virtual ~DatabaseManager() = default;

    virtual QCoro::Task<bool> isOpen() = 0;
    virtual QCoro::Task<void> openDatabase(DatabaseConfiguration configuration) = 0;
    virtual QCoro::Task<void> closeDatabase() = 0;
    virtual QCoro::Task<void> deleteDatabase() = 0;

    // A new record store over the open connection; throws notOpen.
    template<StorableRecord R>
    QCoro::Task<std::shared_ptr<DatabaseStore<R>>> store()
    {
        std::shared_ptr<SQLiteConnection> connection = co_await openConnection();
        co_return std::make_shared<SQLiteRecordStore<R>>(std::move(connection));
    }

protected:
    // The open connection; throws notOpen.
    virtual QCoro::Task<std::shared_ptr<SQLiteConnection>> openConnection() = 0;
};

// Which read-only connection serves a read: list pages and searches, or whole-table statistics.
enum class ReaderLane { pages, statistics };

struct ReadLimits
{
    static constexpr std::chrono::milliseconds defaultDeadline{5000};
    // Counted from the request, waiting for the connection included.
    std::chrono::milliseconds deadline = defaultDeadline;
    // Stops the read between SQLite's steps.
    std::stop_token stop{};
};

class SQLiteDatabaseManager final : public fdn::Actor, public DatabaseManager
{
public:
    // Bound to `executor` for life; by default the calling thread's (or the main) executor.
    SQLiteDatabaseManager();
    explicit SQLiteDatabaseManager(fdn::Executor& executor);
    ~SQLiteDatabaseManager() override;

    QCoro::Task<bool> isOpen() override;
    QCoro::Task<void> openDatabase(DatabaseConfiguration configuration) override;
    QCoro::Task<void> closeDatabase() override;
    QCoro::Task<void> deleteDatabase() override;

    // Rows as text dictionaries (NULL columns absent); failures as queryFailed. Cast numbers to
    // TEXT in the SQL to read them.
    QCoro::Task<QList<StringRow>> fetchStringRows(SQL sql, SQLArguments arguments = {});
    // The same on the lane's read-only connection (the main one when it could not be opened),
    // failing with readTimedOut past the deadline and readCancelled once `limits.stop` fires.
    QCoro::Task<QList<StringRow>> fetchStringRowsOnReader(ReaderLane lane, SQL sql, SQLArguments arguments = {},
                                                          ReadLimits limits = {});
    // A one-column read (ids, say) on the lane, as `SQLiteDatabase::fetchStringColumn` reads it:
    // a list of texts instead of one dictionary per row.
    QCoro::Task<QStringList> fetchStringColumnOnReader(ReaderLane lane, SQL sql, SQLArguments arguments = {},
                                                       ReadLimits limits = {});

    // Runs `block(SQLiteWriteContext&)` in one write transaction; an exception rolls it back and
    // is rethrown unchanged.
    template<typename F>
    auto writeInTransaction(F block) -> QCoro::Task<std::invoke_result_t<F&, SQLiteWriteContext&>>
    {
        std::shared_ptr<SQLiteConnection> connection = co_await openConnection();
        auto work = [block = std::move(block)](SQLiteDatabase& db) mutable {
            SQLiteWriteContext context(db);
            return block(context);
        };
        co_return co_await connection->write(std::move(work));
    }

    // The folder the last open moved a damaged database into (the file with its "-wal" and
    // "-shm"), before it started a new one; nothing when the file opened as it stood. Read on
    // the manager's executor once openDatabase() has returned.
    std::optional<QString> setAsideFolder() const;

    // How long the file has no write before the log is copied into the main file.
    static constexpr std::chrono::seconds idleCheckpointDelay{2};

protected:
    QCoro::Task<std::shared_ptr<SQLiteConnection>> openConnection() override;

private:
    void createTableIfNeeded(SQLiteDatabase& db, const RecordType& type) const;
    void runMigrations(SQLiteDatabase& db, const QList<DatabaseMigration>& migrations) const;
    void excludeFromBackup(const QString& directory) const;
    void reportDamage(const QString& path, const QString& finding, const QString& folder) const;
    class IdleCheckpoint;
    void watchWrites(const std::shared_ptr<SQLiteConnection>& connection);
    QCoro::Task<void> closeReaders();
    QCoro::Task<std::shared_ptr<SQLiteConnection>> readerConnection(ReaderLane lane);
    template<typename Read>
    auto readOnReader(ReaderLane lane, SQL sql, ReadLimits limits, Read read)
        -> QCoro::Task<std::invoke_result_t<Read&, SQLiteDatabase&>>;

    fdn::Logger m_logger;
    std::shared_ptr<SQLiteConnection> m_pool;
    std::array<std::shared_ptr<SQLiteConnection>, 2> m_readers;
    // Whether a lane's reader was asked for since the open: a lane that is opening or could not
    // be opened reads on the main connection.
    std::array<bool, 2> m_readerTried{};
    quint64 m_openGeneration = 0;
    std::optional<DatabaseConfiguration> m_configuration;
    bool m_isOpening = false;
    std::optional<QString> m_setAsideFolder;
    std::shared_ptr<IdleCheckpoint> m_idleCheckpoint;
};

} // namespace DatabaseKit
