#pragma once
// One account's queued edit-analysis entries in an SQLite database of their own. Every write
// commits with synchronous=FULL before it returns, so an entry the caller was told is stored
// survives a kill -9 or a power cut; the folder is 0700 and the database with its -wal and -shm
// files 0600.

#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace vorela {

class EditAnalysisStore
{
public:
    // Opens (creating folder and file when missing) the database at `path`. Throws
    // std::runtime_error with the reason when it cannot be used.
    explicit EditAnalysisStore(QString path);
    ~EditAnalysisStore();
    EditAnalysisStore(const EditAnalysisStore&) = delete;
    EditAnalysisStore& operator=(const EditAnalysisStore&) = delete;

    const QString& path() const { return m_path; }

    // The entries in queue order; a payload that does not decode is skipped and counted. Read
    // once and then kept, until another connection commits.
    std::vector<EditAnalysisOutboxEntry> load(int* corrupt = nullptr);

    // Makes the stored list equal to `entries` in one transaction: rows not in the list and rows
    // that do not decode go, changed ones are rewritten, new ones are appended in list order;
    // only what changed is written. Throws on failure (the transaction is rolled back and the
    // stored list is unchanged).
    void replace(const std::vector<EditAnalysisOutboxEntry>& entries);

    // Adds the entries whose capture id is not stored yet, at the end, in one transaction.
    void insertMissing(const std::vector<EditAnalysisOutboxEntry>& entries);

private:
    void exec(const char* sql);
    void narrowSideFiles() const;
    qint64 dataVersion();
    void refresh();

    QString m_path;
    sqlite3* m_db = nullptr;
    // What the database holds, as last read or written through this connection.
    std::optional<std::vector<EditAnalysisOutboxEntry>> m_entries;
    std::vector<qint64> m_corruptRows;
    qint64 m_version = -1;
};

} // namespace vorela
