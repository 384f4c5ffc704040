#pragma once
// A durable queue of records keyed by a unique text, in one SQLite file: each write is one
// transaction made durable before it returns (WAL, synchronous FULL), so a process killed at
// any moment leaves every committed record and nothing half-written. Not thread-safe: its owner
// uses it from one serial queue only.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace DatabaseKit {
class SQLiteDatabase;
}

namespace vorela {

struct StoredRecord
{
    QString key;
    std::optional<QString> ownerHash;
    QByteArray payload;

    friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

class DurableRowStore
{
public:
    // The file is opened (folder 0700 and file 0600 made when missing) at the first operation.
    explicit DurableRowStore(QString path);
    ~DurableRowStore();
    DurableRowStore(const DurableRowStore&) = delete;
    DurableRowStore& operator=(const DurableRowStore&) = delete;

    const QString& path() const { return m_path; }

    // Opens the file now; false with the reason when it cannot be used.
    bool open(QString* error = nullptr);
    // Copies the log whole into the main file and closes it; the next operation opens it again.
    void close();
    // Queues `record` unless its key is already queued (the first copy wins).
    bool insert(const StoredRecord& record, QString* error = nullptr);
    bool contains(const QString& key, QString* error = nullptr);
    // Drops the record with this key; true also when it was not queued.
    bool remove(const QString& key, QString* error = nullptr);
    // Drops all these keys in one transaction.
    bool removeAll(const std::vector<QString>& keys, QString* error = nullptr);
    // The queued records, oldest first; none when the file is missing or unreadable.
    std::vector<StoredRecord> records(QString* error = nullptr);

    // Reads the older line-per-record file at `legacyPath` once: `parse` turns its bytes into
    // records, which are queued in one transaction with the mark that the import happened; the
    // old file is deleted afterwards (also when a crash came between the two).
    using LegacyParser = std::function<std::vector<StoredRecord>(const QByteArray& bytes)>;
    bool importLegacyOnce(const QString& legacyPath, const LegacyParser& parse, QString* error = nullptr);

private:
    template<typename F>
    bool transaction(F&& body, QString* error);

    QString m_path;
    sqlite3* m_handle = nullptr;
    std::unique_ptr<DatabaseKit::SQLiteDatabase> m_db;
};

} // namespace vorela
