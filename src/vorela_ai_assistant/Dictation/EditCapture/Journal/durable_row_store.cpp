#include "Dictation/EditCapture/Journal/durable_row_store.h"

#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_database.h"
#include "Foundation/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

#include <fcntl.h>

#include <utility>

namespace vorela {

using namespace DatabaseKit::literals;

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString describe(const std::exception& e)
{
    if (const auto* sqlite = dynamic_cast<const DatabaseKit::SQLiteError*>(&e))
        return sqlite->message();
    return QString::fromUtf8(e.what());
}

void insertRecord(DatabaseKit::SQLiteDatabase& db, const StoredRecord& record)
{
    db.execute("INSERT OR IGNORE INTO queued_records (record_key, owner_hash, payload) VALUES (?, ?, ?)"_sql,
               {record.key,
                record.ownerHash ? DatabaseKit::SQLArgument(*record.ownerHash) : DatabaseKit::SQLArgument::null(),
                DatabaseKit::SQLArgument::blob(record.payload)});
}

} // namespace

DurableRowStore::DurableRowStore(QString path) : m_path(std::move(path)) {}

DurableRowStore::~DurableRowStore()
{
    close();
}

void DurableRowStore::close()
{
    m_db.reset();
    if (!m_handle)
        return;
    sqlite3_wal_checkpoint_v2(m_handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(std::exchange(m_handle, nullptr));
}

bool DurableRowStore::open(QString* error)
{
    if (m_db)
        return true;
    QString reason;
    if (!fdn::files::makePrivateFolder(QFileInfo(m_path).absolutePath(), &reason)) {
        setError(error, reason);
        return false;
    }
    // SQLite gives the -wal and -shm files the mode of the database file: make that 0600 first.
    const int fd = fdn::files::openPrivateFile(m_path, O_RDWR);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(m_path, QString::fromUtf8(strerror(errno))));
        return false;
    }
    ::close(fd);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setError(error, QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
        sqlite3_close_v2(handle);
        return false;
    }
    auto db = std::make_unique<DatabaseKit::SQLiteDatabase>(handle);
    try {
        sqlite3_busy_timeout(handle, 2000);
        db->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"_sql);
        db->execute("CREATE TABLE IF NOT EXISTS queued_records ("
                    "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "record_key TEXT NOT NULL UNIQUE, "
                    "owner_hash TEXT, "
                    "payload BLOB NOT NULL); "
                    "CREATE TABLE IF NOT EXISTS store_marks (name TEXT PRIMARY KEY NOT NULL);"_sql);
    } catch (const std::exception& e) {
        setError(error, describe(e));
        db.reset();
        sqlite3_close_v2(handle);
        return false;
    }
    m_handle = handle;
    m_db = std::move(db);
    return true;
}

template<typename F>
bool DurableRowStore::transaction(F&& body, QString* error)
{
    if (!open(error))
        return false;
    try {
        m_db->execute("BEGIN IMMEDIATE"_sql);
    } catch (const std::exception& e) {
        setError(error, describe(e));
        return false;
    }
    try {
        body(*m_db);
        m_db->execute("COMMIT"_sql);
        return true;
    } catch (const std::exception& e) {
        setError(error, describe(e));
        try {
            m_db->execute("ROLLBACK"_sql);
        } catch (const std::exception&) {
            // Already rolled back by SQLite.
        }
        return false;
    }
}

bool DurableRowStore::insert(const StoredRecord& record, QString* error)
{
    return transaction([&](DatabaseKit::SQLiteDatabase& db) { insertRecord(db, record); }, error);
}

bool DurableRowStore::contains(const QString& key, QString* error)
{
    if (!open(error))
        return false;
    try {
        return m_db->fetchOne("SELECT seq FROM queued_records WHERE record_key = ?"_sql, {key}).has_value();
    } catch (const std::exception& e) {
        setError(error, describe(e));
        return false;
    }
}

bool DurableRowStore::remove(const QString& key, QString* error)
{
    return removeAll({key}, error);
}

bool DurableRowStore::removeAll(const std::vector<QString>& keys, QString* error)
{
    return transaction(
        [&](DatabaseKit::SQLiteDatabase& db) {
        for (const QString& key : keys)
            db.execute("DELETE FROM queued_records WHERE record_key = ?"_sql, {key});
        },
        error);
}

std::vector<StoredRecord> DurableRowStore::records(QString* error)
{
    std::vector<StoredRecord> out;
    if (!QFileInfo::exists(m_path) && !m_db)
        return out;
    if (!open(error))
        return out;
    try {
        const auto rows = m_db->fetchRows(
            "SELECT record_key, owner_hash, payload FROM queued_records ORDER BY seq"_sql);
        out.reserve(std::size_t(rows.size()));
        for (const auto& row : rows) {
            StoredRecord record;
            const auto key = row.value(u"record_key");
            const auto owner = row.value(u"owner_hash");
            const auto payload = row.value(u"payload");
            if (const QString* text = key.text())
                record.key = *text;
            if (const QString* text = owner.text())
                record.ownerHash = *text;
            if (const QByteArray* bytes = payload.blob())
                record.payload = *bytes;
            else if (const QString* text = payload.text())
                record.payload = text->toUtf8();
            out.push_back(std::move(record));
        }
    } catch (const std::exception& e) {
        setError(error, describe(e));
        out.clear();
    }
    return out;
}

bool DurableRowStore::importLegacyOnce(const QString& legacyPath, const LegacyParser& parse, QString* error)
{
    if (!QFileInfo::exists(legacyPath))
        return true;
    if (!open(error))
        return false;
    bool imported = false;
    try {
        imported = m_db->fetchOne("SELECT name FROM store_marks WHERE name = 'legacy_imported'"_sql).has_value();
    } catch (const std::exception& e) {
        setError(error, describe(e));
        return false;
    }
    if (!imported) {
        QFile file(legacyPath);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const auto parsed = parse(bytes);
        const bool ok = transaction(
            [&](DatabaseKit::SQLiteDatabase& db) {
            for (const StoredRecord& record : parsed)
                insertRecord(db, record);
            db.execute("INSERT OR IGNORE INTO store_marks (name) VALUES ('legacy_imported')"_sql);
            },
            error);
        if (!ok)
            return false;
    }
    QFile::remove(legacyPath);
    return true;
}

} // namespace vorela
