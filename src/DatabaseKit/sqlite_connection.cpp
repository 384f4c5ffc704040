#include "DatabaseKit/sqlite_connection.h"

#include "Foundation/private_files.h"

#include <sqlite3.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace DatabaseKit {

namespace detail {

void beginWrite(SQLiteDatabase& db)
{
    // Immediate: take the write lock now, so the busy timeout covers waiting for it.
    db.cachedStatement("BEGIN IMMEDIATE"_sql).run();
}

void commit(SQLiteDatabase& db)
{
    db.cachedStatement("COMMIT"_sql).run();
}

void rollback(SQLiteDatabase& db)
{
    if (!sqlite3_get_autocommit(db.handle()))
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void beginRead(SQLiteDatabase& db)
{
    db.cachedStatement("PRAGMA query_only = 1"_sql).run();
    try {
        db.cachedStatement("BEGIN DEFERRED"_sql).run();
    } catch (...) {
        db.cachedStatement("PRAGMA query_only = 0"_sql).run();
        throw;
    }
}

void endRead(SQLiteDatabase& db, bool commitRead)
{
    if (commitRead) {
        try {
            commit(db);
        } catch (...) {
            rollback(db);
            db.cachedStatement("PRAGMA query_only = 0"_sql).run();
            throw;
        }
    } else {
        rollback(db);
    }
    db.cachedStatement("PRAGMA query_only = 0"_sql).run();
}

} // namespace detail

namespace {

using FileKey = std::pair<quint64, quint64>;

std::optional<FileKey> fileKey(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileKey{quint64(info.st_dev), quint64(info.st_ino)};
}

// The files this process's connections hold, with how many hold each.
struct HeldFiles
{
    std::mutex mutex;
    std::map<FileKey, int> counts;
};

HeldFiles& heldFiles()
{
    static HeldFiles held;
    return held;
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        SQLiteDatabase::throwError(db, rc);
}

// Counts the file as held before SQLite opens it: another opener of the same file that checked
// only after our connection took its locks, and then touched the file, would drop them.
std::optional<FileKey> holdFile(const QString& path, bool readOnly)
{
    HeldFiles& held = heldFiles();
    const std::lock_guard lock(held.mutex);
    const std::optional<FileKey> existing = fileKey(path);
    // SQLite makes its -wal, -shm and -journal files with the database file's mode: a file made
    // 0600 here keeps them all private from their first byte.
    if (!readOnly && (!existing || !held.counts.contains(*existing))) {
        if (const int fd = fdn::files::openPrivateFile(path, O_RDWR); fd >= 0)
            ::close(fd);
    }
    const std::optional<FileKey> key = existing ? existing : fileKey(path);
    if (key)
        ++held.counts[*key];
    return key;
}

std::unique_ptr<SQLiteDatabase> openOnQueue(const QString& path, bool readOnly)
{
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
        const int extended = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close(handle);
        throw SQLiteError(rc & 0xff, extended, message);
    }
    auto db = std::make_unique<SQLiteDatabase>(handle);
    try {
        sqlite3_extended_result_codes(handle, 1);
        check(handle, sqlite3_busy_timeout(handle, 2000));
        check(handle, sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr));
        check(handle, sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr));
        if (readOnly) {
            // The journal mode is the file's; a reader only confirms it can read the schema.
            db->execute("PRAGMA query_only = 1"_sql);
            db->execute("SELECT count(*) FROM sqlite_schema"_sql);
        } else {
            // Reads the header: a file that is not a database fails here, before anything is written.
            db->execute("PRAGMA journal_mode = WAL"_sql);
            db->execute("PRAGMA synchronous = NORMAL"_sql);
            db->execute("PRAGMA foreign_keys = ON"_sql);
        }
    } catch (...) {
        db.reset();
        sqlite3_close(handle);
        throw;
    }
    return db;
}

} // namespace

SQLiteConnection::SQLiteConnection(QString path, bool readOnly, std::unique_ptr<fdn::SerialQueue> queue)
    : m_path(std::move(path))
    , m_readOnly(readOnly)
    , m_queue(std::move(queue))
{
}

SQLiteConnection::~SQLiteConnection()
{
    m_queue->sync([this] {
        if (!m_db)
            return;
        if (!m_readOnly)
            sqlite3_wal_checkpoint_v2(m_db->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3* handle = m_db->handle();
        m_db.reset(); // finalizes the cached statements
        sqlite3_close_v2(handle);
        releaseFile();
    });
}

bool SQLiteConnection::unlessOpenInThisProcess(const QString& path, const std::function<void()>& byHand)
{
    HeldFiles& held = heldFiles();
    const std::lock_guard lock(held.mutex);
    const std::optional<FileKey> key = fileKey(path);
    if (key && held.counts.contains(*key))
        return false;
    byHand();
    return true;
}

void SQLiteConnection::releaseFile()
{
    if (!m_heldFile)
        return;
    HeldFiles& held = heldFiles();
    const std::lock_guard lock(held.mutex);
    if (const auto found = held.counts.find(*m_heldFile); found != held.counts.end() && --found->second <= 0)
        held.counts.erase(found);
    m_heldFile.reset();
}

QCoro::Task<std::shared_ptr<SQLiteConnection>> SQLiteConnection::open(QString path)
{
    return open(std::move(path), false);
}

QCoro::Task<std::shared_ptr<SQLiteConnection>> SQLiteConnection::openReadOnly(QString path)
{
    return open(std::move(path), true);
}

QCoro::Task<std::shared_ptr<SQLiteConnection>> SQLiteConnection::open(QString path, bool readOnly)
{
    auto queue = std::make_unique<fdn::SerialQueue>(QString::fromLatin1("com.vorela.DatabaseKit.connection"));
    fdn::SerialQueue* rawQueue = queue.get();
    // The thread stays while the connection is open, idle or not: the user's changes are written
    // here, and a thread started again for them can fail (no process left to the user), which
    // would leave each write and every wait on it hanging, the termination's too.
    std::shared_ptr<SQLiteConnection> connection(new SQLiteConnection(path, readOnly, std::move(queue)));
    auto work = [path, readOnly, raw = connection.get()] {
        raw->m_heldFile = holdFile(path, readOnly);
        try {
            return openOnQueue(path, readOnly);
        } catch (...) {
            raw->releaseFile();
            throw;
        }
    };
    connection->m_db = co_await rawQueue->run(std::move(work));
    co_return connection;
}

void SQLiteConnection::closeHandle(bool checkpointFirst)
{
    if (!m_db)
        return;
    sqlite3* handle = m_db->handle();
    if (checkpointFirst && !m_readOnly) {
        // Busy (a reader mid-read) only leaves the log for SQLite's own close to copy.
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    } else if (!checkpointFirst) {
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    m_db.reset();
    const int rc = sqlite3_close(handle);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_close_v2(handle);
        releaseFile();
        throw SQLiteError(rc & 0xff, rc, message);
    }
    releaseFile();
}

QCoro::Task<void> SQLiteConnection::close()
{
    auto work = [this] { closeHandle(true); };
    co_await m_queue->run(std::move(work));
}

QCoro::Task<void> SQLiteConnection::closeLeavingFileAsItIs()
{
    auto work = [this] { closeHandle(false); };
    co_await m_queue->run(std::move(work));
}

QCoro::Task<void> SQLiteConnection::checkpoint()
{
    co_await run([](SQLiteDatabase& db) {
        const int rc = sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            SQLiteDatabase::throwError(db.handle(), rc);
    });
}

} // namespace DatabaseKit
