#include "DatabaseKit/sqlite_database_manager.h"

#include "DatabaseKit/database_damage.h"
#include "Foundation/attempt.h"
#include "Foundation/private_files.h"
#include "Foundation/task.h"
#include "Foundation/timing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/xattr.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace DatabaseKit {

namespace {

fdn::Executor& callerExecutor()
{
    fdn::Executor* current = fdn::Executor::current();
    return current ? *current : fdn::mainExecutor();
}

// Clears a flag on every way out of a coroutine.
class FlagReset
{
public:
    explicit FlagReset(bool& flag) : m_flag(flag) {}
    ~FlagReset() { m_flag = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& m_flag;
};

void createDirectory(const QString& directory)
{
    QString reason;
    if (!fdn::files::makePrivateFolder(directory, &reason))
        throw DatabaseKitError::directoryCreationFailed(directory, makeError(reason));
}

// The SQLite code and message under a failure, when SQLite gave it.
std::optional<std::pair<int, QString>> sqliteFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SQLiteError& error) {
        return std::pair{error.code(), error.message()};
    } catch (...) {
        return std::nullopt;
    }
}

bool isDamage(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// What PRAGMA quick_check finds first: empty when the file is sound, nullopt when the check
// could not finish within its time (a large file on a slow disk), so nothing is known.
std::optional<QString> firstDamage(SQLiteDatabase& db)
{
    using Clock = std::chrono::steady_clock;
    struct Deadline
    {
        Clock::time_point at;
    } deadline{Clock::now() + std::chrono::seconds(1)};
    sqlite3* handle = db.handle();
    sqlite3_progress_handler(
        handle, 1000, [](void* context) { return Clock::now() > static_cast<Deadline*>(context)->at ? 1 : 0; },
        &deadline);
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    QString found;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const QString line = text ? QString::fromUtf8(text) : QString();
            if (line != QLatin1String("ok") && found.isEmpty())
                found = line;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        return std::nullopt;
    if (rc != SQLITE_DONE && found.isEmpty())
        found = QString::fromUtf8(sqlite3_errstr(rc));
    return found;
}

// The database file and its companions, in the order they are removed.
QStringList databaseFiles(const QString& path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

} // namespace

SQLiteDatabaseManager::SQLiteDatabaseManager() : SQLiteDatabaseManager(callerExecutor()) {}

SQLiteDatabaseManager::SQLiteDatabaseManager(fdn::Executor& executor)
    : fdn::Actor(executor)
    , m_logger(QStringLiteral("com.vorela.DatabaseKit.SQLiteDatabaseManager"))
{
}

SQLiteDatabaseManager::~SQLiteDatabaseManager() = default;

QCoro::Task<bool> SQLiteDatabaseManager::isOpen()
{
    auto work = [this] { return m_pool != nullptr; };
    co_return co_await isolated(std::move(work));
}

QCoro::Task<std::shared_ptr<SQLiteConnection>> SQLiteDatabaseManager::openConnection()
{
    auto work = [this] {
        if (!m_pool)
            throw DatabaseKitError::notOpen();
        return m_pool;
    };
    co_return co_await isolated(std::move(work));
}

void SQLiteDatabaseManager::excludeFromBackup(const QString& directory) const
{
    // The freedesktop.org attribute that backup tools read; file systems without user
    // attributes refuse it, which costs nothing but the backup hint.
    static const char kValue[] = "false";
    if (::setxattr(QFile::encodeName(directory).constData(), "user.xdg.robots.backup", kValue, sizeof(kValue) - 1, 0)
        != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        FDN_LOG(m_logger, fdn::LogLevel::warning, QStringLiteral("Failed to exclude database from backup: ") + reason);
    }
}

QCoro::Task<void> SQLiteDatabaseManager::openDatabase(DatabaseConfiguration configuration)
{
    auto work = [this, configuration = std::move(configuration)]() -> QCoro::Task<void> {
        if (m_pool || m_isOpening)
            throw DatabaseKitError::alreadyOpen();
        m_isOpening = true;
        FlagReset opening(m_isOpening);

        const QString path = configuration.databasePath();
        createDirectory(configuration.directoryURL);
        excludeFromBackup(configuration.directoryURL);

        m_setAsideFolder.reset();
        // A file a connection of ours holds is in use, not left by a crash; reading its log and
        // index by hand would drop our locks on them.
        std::optional<QString> finding;
        SQLiteConnection::unlessOpenInThisProcess(path, [&] { finding = journalDamage(path); });
        std::shared_ptr<SQLiteConnection> connection;
        if (!finding) {
            try {
                connection = co_await SQLiteConnection::open(path);
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                const auto sqlite = sqliteFailure(failure);
                if (!sqlite || !isDamage(sqlite->first))
                    throw DatabaseKitError::openFailed(path, failure);
                finding = sqlite->second;
            }
        }
        if (connection) {
            std::optional<QString> damage;
            try {
                damage = co_await connection->run([](SQLiteDatabase& db) { return firstDamage(db); });
            } catch (...) {
                damage = errorDescription(std::current_exception());
            }
            if (!damage) {
                FDN_LOG(m_logger, fdn::LogLevel::warning,
                        QLatin1String("Database check did not finish in time: ") + path);
            } else if (!damage->isEmpty()) {
                finding = *damage;
                auto closeLeavingFileAsItIsCall = [&] { return connection->closeLeavingFileAsItIs(); };
                co_await fdn::attempt(closeLeavingFileAsItIsCall);
                connection.reset();
            }
        }
        if (finding) {
            // The damaged set goes aside whole, before anything could write to it; the history
            // starts again in a new file and the old one waits for the user or support.
            const QString folder = setAsideDatabaseFiles(path);
            reportDamage(path, *finding, folder);
            m_setAsideFolder = folder;
            try {
                connection = co_await SQLiteConnection::open(path);
            } catch (...) {
                throw DatabaseKitError::openFailed(path, std::current_exception());
            }
        }

        std::exception_ptr failure;
        try {
            auto schemaWork = [this, &configuration](SQLiteDatabase& db) {
                if (!configuration.migrations.isEmpty())
                    runMigrations(db, configuration.migrations);
                for (const RecordType& type : configuration.recordTypes)
                    createTableIfNeeded(db, type);
            };
            co_await connection->write(std::move(schemaWork));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The file keeps the schema it had before this open; it is never removed here.
            auto closeCall = [&] { return connection->close(); };
            co_await fdn::attempt(closeCall);
            std::rethrow_exception(failure);
        }

        watchWrites(connection);
        m_pool = std::move(connection);
        m_configuration = configuration;
        ++m_openGeneration;
        FDN_LOG(m_logger, fdn::LogLevel::info, QLatin1String("Database opened at: ") + path);
    };
    co_await isolated(std::move(work));
}

void SQLiteDatabaseManager::reportDamage(const QString& path, const QString& finding, const QString& folder) const
{
    // An error line reaches the crash-reporting log channel as well as the journal and files.
    m_logger.error("Database file is damaged; it is moved aside whole and a new one is started",
                   {{"path", path}, {"finding", finding}, {"keptIn", folder}});
}

void SQLiteDatabaseManager::runMigrations(SQLiteDatabase& db, const QList<DatabaseMigration>& migrations) const
{
    db.execute(
        "CREATE TABLE IF NOT EXISTS _db_migrations (identifier TEXT NOT NULL PRIMARY KEY, applied_at REAL NOT NULL)"_sql);
    for (const DatabaseMigration& migration : migrations) {
        const auto applied = db.fetchOne("SELECT COUNT(*) > 0 FROM _db_migrations WHERE identifier = ?"_sql,
                                         {migration.identifier});
        if (applied && !applied->columns().isEmpty()) {
            const qint64* flag = applied->columns().first().second.integer();
            if (flag && *flag != 0)
                continue;
        }
        try {
            DatabaseMigrationContext context(db);
            migration.migrate(context);
        } catch (...) {
            throw DatabaseKitError::migrationFailed(migration.identifier, std::current_exception());
        }
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        db.execute("INSERT INTO _db_migrations (identifier, applied_at) VALUES (?, ?)"_sql,
                   {migration.identifier, now});
        FDN_LOG(m_logger, fdn::LogLevel::debug, QStringLiteral("Applied migration: ") + migration.identifier);
    }
}

void SQLiteDatabaseManager::createTableIfNeeded(SQLiteDatabase& db, const RecordType& type) const
{
    if (db.tableExists(type.tableName))
        return;
    TableSchemaBuilder builder;
    type.defineSchema(builder);
    try {
        db.execute(SchemaSQL::createTable(type.tableName, builder.columns()));
    } catch (...) {
        throw DatabaseKitError::tableCreationFailed(type.tableName, std::current_exception());
    }
    FDN_LOG(m_logger, fdn::LogLevel::debug, QStringLiteral("Created table: ") + type.tableName);
    for (const TableIndex& index : builder.indexes()) {
        try {
            db.execute(SchemaSQL::createIndex(type.tableName, index));
        } catch (...) {
            throw DatabaseKitError::tableCreationFailed(type.tableName, std::current_exception());
        }
        FDN_LOG(m_logger, fdn::LogLevel::debug,
                QStringLiteral("Created index: ") + SchemaSQL::indexName(type.tableName, index.columns));
    }
}

std::optional<QString> SQLiteDatabaseManager::setAsideFolder() const
{
    assertIsolated();
    return m_setAsideFolder;
}

// Copies the log into the main file once writes have paused, so that the main file alone
// holds the history soon after every save, however the process later ends. Upkeep of the file,
// on real time: a test's fake clock neither moves for it nor is kept past its end.
class SQLiteDatabaseManager::IdleCheckpoint
{
public:
    IdleCheckpoint(std::weak_ptr<SQLiteConnection> connection, fdn::Logger logger)
        : m_connection(std::move(connection))
        , m_logger(std::move(logger))
        , m_debouncer(idleCheckpointDelay, fdn::SystemClock::instance())
    {
    }

    void schedule()
    {
        m_debouncer.schedule([connection = m_connection, logger = m_logger] {
            std::shared_ptr<SQLiteConnection> live = connection.lock();
            if (!live)
                return;
            auto run = [live, logger]() -> QCoro::Task<void> {
                try {
                    co_await live->checkpoint();
                } catch (...) {
                    logger.warning("Idle checkpoint failed", {{"error", errorDescription(std::current_exception())}});
                }
            };
            fdn::spawn(std::move(run));
        });
    }

private:
    std::weak_ptr<SQLiteConnection> m_connection;
    fdn::Logger m_logger;
    fdn::Debouncer m_debouncer;
};

void SQLiteDatabaseManager::watchWrites(const std::shared_ptr<SQLiteConnection>& connection)
{
    m_idleCheckpoint = std::make_shared<IdleCheckpoint>(connection, m_logger);
    // Runs on the connection's queue: the schedule itself belongs on the manager's executor.
    connection->setAfterWrite(
        [executor = executor().shared_from_this(), weak = std::weak_ptr<IdleCheckpoint>(m_idleCheckpoint)] {
        executor->post([weak] {
            if (const std::shared_ptr<IdleCheckpoint> idle = weak.lock())
                idle->schedule();
        });
    });
}

QCoro::Task<void> SQLiteDatabaseManager::closeDatabase()
{
    auto work = [this]() -> QCoro::Task<void> {
        std::shared_ptr<SQLiteConnection> connection = std::exchange(m_pool, nullptr);
        m_configuration.reset();
        m_idleCheckpoint.reset();
        co_await closeReaders();
        if (!connection)
            co_return;
        co_await connection->close();
        FDN_LOG(m_logger, fdn::LogLevel::info, "Database closed");
    };
    co_await isolated(std::move(work));
}

QCoro::Task<void> SQLiteDatabaseManager::deleteDatabase()
{
    auto work = [this]() -> QCoro::Task<void> {
        std::shared_ptr<SQLiteConnection> connection = std::exchange(m_pool, nullptr);
        std::optional<DatabaseConfiguration> configuration = std::exchange(m_configuration, std::nullopt);
        co_await closeReaders();
        if (connection) {
            auto closeCall = [&] { return connection->close(); };
            co_await fdn::attempt(closeCall);
        }
        if (!configuration)
            co_return;
        const QString path = configuration->databasePath();
        for (const QString& file : databaseFiles(path)) {
            std::error_code error;
            const std::filesystem::path target(file.toStdString());
            if (!std::filesystem::exists(std::filesystem::symlink_status(target)))
                continue;
            if (!std::filesystem::remove(target, error) || error) {
                throw DatabaseKitError::deletionFailed(
                    file, std::make_exception_ptr(std::system_error(error, file.toStdString())));
            }
        }
        FDN_LOG(m_logger, fdn::LogLevel::info, QLatin1String("Database deleted at: ") + path);
    };
    co_await isolated(std::move(work));
}

QCoro::Task<QList<StringRow>> SQLiteDatabaseManager::fetchStringRows(SQL sql, SQLArguments arguments)
{
    std::shared_ptr<SQLiteConnection> connection = co_await openConnection();
    try {
        auto work = [sql, arguments](SQLiteDatabase& db) { return db.fetchStringRows(sql, arguments); };
        co_return co_await connection->read(std::move(work));
    } catch (...) {
        throw DatabaseKitError::queryFailed(sql.text(), std::current_exception());
    }
}

QCoro::Task<void> SQLiteDatabaseManager::closeReaders()
{
    m_readerTried = {};
    ++m_openGeneration;
    for (std::shared_ptr<SQLiteConnection>& slot : m_readers) {
        std::shared_ptr<SQLiteConnection> reader = std::exchange(slot, nullptr);
        if (!reader)
            continue;
        auto closeCall = [&] { return reader->close(); };
        co_await fdn::attempt(closeCall);
    }
}

QCoro::Task<std::shared_ptr<SQLiteConnection>> SQLiteDatabaseManager::readerConnection(ReaderLane lane)
{
    auto work = [this, lane]() -> QCoro::Task<std::shared_ptr<SQLiteConnection>> {
        if (!m_pool)
            throw DatabaseKitError::notOpen();
        const auto index = static_cast<std::size_t>(lane);
        // Copies: QCoro's `co_return` moves from a member it is given.
        if (m_readers.at(index) || m_readerTried.at(index)) {
            std::shared_ptr<SQLiteConnection> chosen = m_readers.at(index) ? m_readers.at(index) : m_pool;
            co_return chosen;
        }
        m_readerTried.at(index) = true;
        const quint64 generation = m_openGeneration;
        const QString path = m_configuration->databasePath();
        std::shared_ptr<SQLiteConnection> reader;
        try {
            reader = co_await SQLiteConnection::openReadOnly(path);
        } catch (...) {
            // The lane shares the main connection: slower beside saves, never wrong.
            m_logger.warning("Read-only connection could not be opened; its reads share the main connection",
                             {{"path", path}, {"error", errorDescription(std::current_exception())}});
        }
        if (generation != m_openGeneration || !m_pool) {
            // Closed or reopened meanwhile: this reader belongs to nobody.
            if (reader) {
                auto closeCall = [&] { return reader->close(); };
                co_await fdn::attempt(closeCall);
            }
            throw DatabaseKitError::notOpen();
        }
        m_readers.at(index) = reader;
        std::shared_ptr<SQLiteConnection> chosen = reader ? reader : m_pool;
        co_return chosen;
    };
    co_return co_await isolated(std::move(work));
}

namespace {

// What a reader's progress handler checks every few thousand SQLite steps.
struct ReadGuard
{
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
    bool timedOut = false;
    bool cancelled = false;

    bool shouldStop()
    {
        if (stop.stop_requested())
            cancelled = true;
        else if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        return cancelled || timedOut;
    }
};

} // namespace

template<typename Read>
auto SQLiteDatabaseManager::readOnReader(ReaderLane lane, SQL sql, ReadLimits limits, Read read)
    -> QCoro::Task<std::invoke_result_t<Read&, SQLiteDatabase&>>
{
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    std::shared_ptr<SQLiteConnection> connection = co_await readerConnection(lane);
    auto work = [sql, read = std::move(read), deadline, deadlineMs = qint64(limits.deadline.count()),
                 stop = limits.stop](SQLiteDatabase& db) mutable {
        ReadGuard guard{deadline, stop};
        auto fail = [&guard, &sql, deadlineMs] {
            if (guard.cancelled)
                throw DatabaseKitError::readCancelled(sql.text());
            throw DatabaseKitError::readTimedOut(sql.text(), deadlineMs);
        };
        if (guard.shouldStop())
            fail();
        sqlite3* handle = db.handle();
        sqlite3_progress_handler(
            handle, 4000, [](void* context) { return static_cast<ReadGuard*>(context)->shouldStop() ? 1 : 0; }, &guard);
        struct ClearHandler
        {
            sqlite3* handle;
            ~ClearHandler() { sqlite3_progress_handler(handle, 0, nullptr, nullptr); }
        } clear{handle};
        try {
            return read(db);
        } catch (const SQLiteError& error) {
            if (error.code() == SQLITE_INTERRUPT && (guard.cancelled || guard.timedOut))
                fail();
            throw;
        }
    };
    try {
        co_return co_await connection->read(std::move(work));
    } catch (const DatabaseKitError& error) {
        if (error.kind() == DatabaseKitError::Kind::readTimedOut
            || error.kind() == DatabaseKitError::Kind::readCancelled || error.kind() == DatabaseKitError::Kind::notOpen)
            throw;
        throw DatabaseKitError::queryFailed(sql.text(), std::current_exception());
    } catch (...) {
        throw DatabaseKitError::queryFailed(sql.text(), std::current_exception());
    }
}

QCoro::Task<QList<StringRow>> SQLiteDatabaseManager::fetchStringRowsOnReader(ReaderLane lane, SQL sql,
                                                                             SQLArguments arguments, ReadLimits limits)
{
    auto read = [sql, arguments](SQLiteDatabase& db) { return db.fetchStringRows(sql, arguments); };
    co_return co_await readOnReader(lane, sql, std::move(limits), std::move(read));
}

QCoro::Task<QStringList> SQLiteDatabaseManager::fetchStringColumnOnReader(ReaderLane lane, SQL sql,
                                                                          SQLArguments arguments, ReadLimits limits)
{
    auto read = [sql, arguments](SQLiteDatabase& db) { return db.fetchStringColumn(sql, arguments); };
    co_return co_await readOnReader(lane, sql, std::move(limits), std::move(read));
}

} // namespace DatabaseKit
