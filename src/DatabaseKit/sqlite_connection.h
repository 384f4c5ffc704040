#pragma once

// One SQLite connection and the serial queue that runs all of its statements, one at a time.
// Work is handed over as a function of the synchronous SQLiteDatabase and awaited; the caller
// resumes on its own executor.

#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_database.h"
#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace DatabaseKit {

namespace detail {
// Transaction wrappers, run on the queue. A throwing body rolls back and rethrows.
void beginWrite(SQLiteDatabase& db);
void commit(SQLiteDatabase& db);
void rollback(SQLiteDatabase& db);
void beginRead(SQLiteDatabase& db);
void endRead(SQLiteDatabase& db, bool commit);

template<typename F>
auto inWriteTransaction(SQLiteDatabase& db, F& f) -> std::invoke_result_t<F&, SQLiteDatabase&>
{
    using R = std::invoke_result_t<F&, SQLiteDatabase&>;
    beginWrite(db);
    try {
        if constexpr (std::is_void_v<R>) {
            f(db);
            commit(db);
        } else {
            R result = f(db);
            commit(db);
            return result;
        }
    } catch (...) {
        rollback(db);
        throw;
    }
}

template<typename F>
auto inReadTransaction(SQLiteDatabase& db, F& f) -> std::invoke_result_t<F&, SQLiteDatabase&>
{
    using R = std::invoke_result_t<F&, SQLiteDatabase&>;
    beginRead(db);
    try {
        if constexpr (std::is_void_v<R>) {
            f(db);
            endRead(db, true);
        } else {
            R result = f(db);
            endRead(db, true);
            return result;
        }
    } catch (...) {
        endRead(db, false);
        throw;
    }
}
} // namespace detail

class SQLiteConnection
{
public:
    // Opens (creating when missing) the database at `path` for reading and writing, with
    // write-ahead logging, synchronous NORMAL, foreign keys on, a 2 s busy timeout and
    // double-quoted strings refused. Throws the SQLite error when the file cannot be used.
    static QCoro::Task<std::shared_ptr<SQLiteConnection>> open(QString path);
    // Opens an existing database read-only, beside a writer that put it in write-ahead logging:
    // its reads see the last commit and neither wait for writes nor hold them up.
    static QCoro::Task<std::shared_ptr<SQLiteConnection>> openReadOnly(QString path);

    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    const QString& path() const { return m_path; }

    // Runs `byHand` (a read of the file at `path` or of its "-wal" or "-shm") unless a connection
    // of this process has the file open or is opening it, none starting meanwhile; whether it
    // ran. Closing any descriptor of that file, or of its "-shm", drops every lock the process
    // holds on it, SQLite's too: another process would then take the file for unused and wipe
    // its index or delete its log.
    static bool unlessOpenInThisProcess(const QString& path, const std::function<void()>& byHand);

    // f(SQLiteDatabase&) inside one write transaction.
    template<typename F>
    auto write(F f) -> QCoro::Task<std::invoke_result_t<F&, SQLiteDatabase&>>
    {
        return run([this, f = std::move(f)](SQLiteDatabase& db) mutable {
            const AfterCommit after{m_afterWrite};
            return detail::inWriteTransaction(db, f);
        });
    }

    // Called on the connection's queue after each write() that committed. Set before the
    // connection is shared.
    void setAfterWrite(std::function<void()> hook) { m_afterWrite = std::move(hook); }

    // f(SQLiteDatabase&) inside one read transaction with the connection in query-only mode.
    template<typename F>
    auto read(F f) -> QCoro::Task<std::invoke_result_t<F&, SQLiteDatabase&>>
    {
        return run([f = std::move(f)](SQLiteDatabase& db) mutable { return detail::inReadTransaction(db, f); });
    }

    // f(SQLiteDatabase&) without a transaction of its own. Throws notOpen after close().
    template<typename F>
    auto run(F f) -> QCoro::Task<std::invoke_result_t<F&, SQLiteDatabase&>>
    {
        return m_queue->run([this, f = std::move(f)]() mutable {
            if (!m_db)
                throw DatabaseKitError::notOpen();
            return f(*m_db);
        });
    }

    // Closes the connection; later work throws notOpen. Throws the SQLite error when SQLite
    // refuses to close. A writing connection first copies the whole log into the main file and
    // empties it, even while another connection is open: the main file alone then holds
    // everything, whatever becomes of the "-wal".
    QCoro::Task<void> close();
    // Closes without writing anything to the main file: for a file found damaged.
    QCoro::Task<void> closeLeavingFileAsItIs();
    // Copies what the log holds into the main file without waiting for readers.
    QCoro::Task<void> checkpoint();

private:
    // Calls the hook when the write it guards ends without an exception.
    struct AfterCommit
    {
        const std::function<void()>& hook;
        const int exceptions = std::uncaught_exceptions();
        ~AfterCommit()
        {
            if (hook && std::uncaught_exceptions() == exceptions)
                hook();
        }
    };

    SQLiteConnection(QString path, bool readOnly, std::unique_ptr<fdn::SerialQueue> queue);
    void closeHandle(bool checkpointFirst);
    void releaseFile();
    static QCoro::Task<std::shared_ptr<SQLiteConnection>> open(QString path, bool readOnly);

    QString m_path;
    bool m_readOnly = false;
    std::function<void()> m_afterWrite;
    std::unique_ptr<fdn::SerialQueue> m_queue;
    std::unique_ptr<SQLiteDatabase> m_db;
    // The device and inode of the file while it is open.
    std::optional<std::pair<quint64, quint64>> m_heldFile;
};

} // namespace DatabaseKit
