#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"

#include "Foundation/private_files.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

namespace vorela {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

struct Statement
{
    Statement(sqlite3* db, const char* sql) : db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &handle, nullptr) != SQLITE_OK)
            fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindText(int index, const QByteArray& bytes)
    {
        sqlite3_bind_text(handle, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    bool step()
    {
        const int rc = sqlite3_step(handle);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(db, "step");
        return false;
    }
    void runAndReset()
    {
        step();
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
    }
    QByteArray column(int index) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(handle, index));
        return QByteArray(data, sqlite3_column_bytes(handle, index));
    }

    sqlite3* db;
    sqlite3_stmt* handle = nullptr;
};

// Rolls back unless committed.
struct Transaction
{
    explicit Transaction(sqlite3* db) : db(db)
    {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db, "begin");
    }
    ~Transaction()
    {
        if (!done)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db, "commit");
        done = true;
    }
    sqlite3* db;
    bool done = false;
};

} // namespace

EditAnalysisStore::EditAnalysisStore(QString path) : m_path(std::move(path))
{
    QString error;
    if (!fdn::files::makePrivateFolder(QFileInfo(m_path).absolutePath(), &error))
        throw std::runtime_error("edit analysis folder: " + error.toStdString());
    // Created 0600 before SQLite sees it, so the file is never readable by others.
    const int fd = fdn::files::openPrivateFile(m_path, O_RDWR);
    if (fd < 0)
        throw std::runtime_error("edit analysis database: cannot create");
    ::close(fd);
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("edit analysis database: " + reason);
    }
    try {
        sqlite3_busy_timeout(m_db, 2000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE IF NOT EXISTS entries ("
             "seq INTEGER PRIMARY KEY AUTOINCREMENT, capture_id TEXT NOT NULL UNIQUE, payload BLOB NOT NULL)");
        narrowSideFiles();
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

EditAnalysisStore::~EditAnalysisStore()
{
    // The main file alone holds every entry once closed.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(m_db);
}

void EditAnalysisStore::exec(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, sql);
}

void EditAnalysisStore::narrowSideFiles() const
{
    // SQLite makes -wal and -shm with the database's mode, but an older file may be wider.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = (m_path + QLatin1String(suffix)).toUtf8();
        struct stat st
        {
        };
        if (::stat(file.constData(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(file.constData(), 0600);
    }
}

qint64 EditAnalysisStore::dataVersion()
{
    Statement version(m_db, "PRAGMA data_version");
    version.step();
    return sqlite3_column_int64(version.handle, 0);
}

void EditAnalysisStore::refresh()
{
    // data_version moves only when another connection commits.
    const qint64 version = dataVersion();
    if (m_entries && version == m_version)
        return;
    std::vector<EditAnalysisOutboxEntry> entries;
    m_corruptRows.clear();
    Statement select(m_db, "SELECT seq, payload FROM entries ORDER BY seq");
    while (select.step()) {
        if (auto entry = decodeOutboxEntry(select.column(1)))
            entries.push_back(std::move(*entry));
        else
            m_corruptRows.push_back(sqlite3_column_int64(select.handle, 0));
    }
    m_entries = std::move(entries);
    m_version = version;
}

std::vector<EditAnalysisOutboxEntry> EditAnalysisStore::load(int* corrupt)
{
    refresh();
    if (corrupt)
        *corrupt = static_cast<int>(m_corruptRows.size());
    return *m_entries;
}

void EditAnalysisStore::replace(const std::vector<EditAnalysisOutboxEntry>& entries)
{
    Transaction transaction(m_db);
    refresh();
    std::unordered_map<QString, const EditAnalysisOutboxEntry*> stored;
    for (const auto& entry : *m_entries)
        stored.emplace(entry.job.captureId, &entry);
    std::unordered_map<QString, const EditAnalysisOutboxEntry*> wanted;
    for (const auto& entry : entries)
        wanted.emplace(entry.job.captureId, &entry);

    Statement removeRow(m_db, "DELETE FROM entries WHERE seq = ?1");
    for (qint64 seq : m_corruptRows) {
        sqlite3_bind_int64(removeRow.handle, 1, seq);
        removeRow.runAndReset();
    }
    Statement remove(m_db, "DELETE FROM entries WHERE capture_id = ?1");
    for (const auto& [id, entry] : stored) {
        if (!wanted.contains(id)) {
            remove.bindText(1, id.toUtf8());
            remove.runAndReset();
        }
    }
    Statement update(m_db, "UPDATE entries SET payload = ?2 WHERE capture_id = ?1");
    Statement insert(m_db, "INSERT INTO entries (capture_id, payload) VALUES (?1, ?2)");
    for (const auto& entry : entries) {
        const QString& id = entry.job.captureId;
        if (wanted.at(id) != &entry)
            continue; // a repeated capture id: the first one counts
        const auto found = stored.find(id);
        if (found != stored.end() && *found->second == entry)
            continue;
        Statement& statement = found == stored.end() ? insert : update;
        statement.bindText(1, id.toUtf8());
        statement.bindText(2, encodeOutboxEntry(entry));
        statement.runAndReset();
    }
    transaction.commit();
    std::vector<EditAnalysisOutboxEntry> kept;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        if (wanted.at(entry.job.captureId) == &entry)
            kept.push_back(entry);
    }
    m_entries = std::move(kept);
    m_corruptRows.clear();
    narrowSideFiles();
}

void EditAnalysisStore::insertMissing(const std::vector<EditAnalysisOutboxEntry>& entries)
{
    Transaction transaction(m_db);
    Statement insert(m_db, "INSERT OR IGNORE INTO entries (capture_id, payload) VALUES (?1, ?2)");
    for (const auto& entry : entries) {
        insert.bindText(1, entry.job.captureId.toUtf8());
        insert.bindText(2, encodeOutboxEntry(entry));
        insert.runAndReset();
    }
    transaction.commit();
    m_entries.reset();
}

} // namespace vorela
