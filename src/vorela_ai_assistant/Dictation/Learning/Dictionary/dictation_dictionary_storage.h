#pragma once
// The user's dictation dictionary in the per-user database: one store made per use over an open
// database, holding nothing between operations. Every failure leaves as one
// DictationDictionaryStorageError.

#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictionary_entry_record.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

class DictationDictionaryStorageError : public std::exception
{
public:
    enum class Kind { entryNotFound, loadFailed, insertFailed, updateFailed, deleteFailed, databaseUnavailable };

    static DictationDictionaryStorageError entryNotFound(const QUuid& id);
    static DictationDictionaryStorageError loadFailed(std::exception_ptr underlying);
    static DictationDictionaryStorageError insertFailed(std::exception_ptr underlying);
    static DictationDictionaryStorageError updateFailed(std::exception_ptr underlying);
    static DictationDictionaryStorageError deleteFailed(std::exception_ptr underlying);
    static DictationDictionaryStorageError databaseUnavailable(std::exception_ptr underlying);

    Kind kind() const { return m_kind; }
    std::exception_ptr underlying() const { return m_underlying; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DictationDictionaryStorageError(Kind kind, QString description, std::exception_ptr underlying);

    Kind m_kind;
    QString m_description;
    std::exception_ptr m_underlying;
    QByteArray m_what;
};

// An identifier as the table stores it: 36 characters, upper-case hexadecimal.
QString dictionaryEntryIdText(const QUuid& id);

class DictationDictionaryStorage
{
public:
    using DatabasePtr = std::shared_ptr<DatabaseKit::DatabaseManager>;

    explicit DictationDictionaryStorage(DatabasePtr databaseManager);
    virtual ~DictationDictionaryStorage() = default;

    // Newest first.
    virtual QCoro::Task<QList<DictionaryEntryRecord>> loadEntries();
    virtual QCoro::Task<std::optional<DictionaryEntryRecord>> fetchEntry(QUuid id);
    // A plain insert: a taken identifier or word fails with insertFailed.
    virtual QCoro::Task<void> insertEntry(DictionaryEntryRecord record);
    virtual QCoro::Task<void> deleteEntry(QUuid id);
    virtual QCoro::Task<void> updateEntry(DictionaryEntryRecord record);
    // One transaction; records whose identifier or word is taken are skipped.
    virtual QCoro::Task<void> insertEntries(QList<DictionaryEntryRecord> records);

private:
    struct WriteLines
    {
        const char* success;
        const char* failure;
    };
    using ErrorFactory = DictationDictionaryStorageError (*)(std::exception_ptr);

    QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseStore<DictionaryEntryRecord>>> recordStore();
    // Awaits one write; logs its outcome and turns a failure into the operation's error.
    QCoro::Task<void> write(QCoro::Task<void> operation, WriteLines lines, QString subject, ErrorFactory fail);

    DatabasePtr m_databaseManager;
    fdn::Logger m_logger;
};

} // namespace vorela
