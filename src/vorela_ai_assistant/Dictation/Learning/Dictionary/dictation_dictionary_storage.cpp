#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"

#include "DatabaseKit/database_kit_error.h"

#include "Foundation/attempt.h"

namespace vorela {

namespace {

using Kind = DictationDictionaryStorageError::Kind;
using Store = DatabaseKit::DatabaseStore<DictionaryEntryRecord>;

QString reasonOf(std::exception_ptr error)
{
    return DatabaseKit::errorDescription(std::move(error));
}

QString failureLine(const char* what, const QString& subject, std::exception_ptr error)
{
    QString line = QString::fromUtf8(what);
    if (!subject.isEmpty())
        line += QLatin1Char(' ') + subject;
    line += QStringLiteral(": ") + reasonOf(std::move(error));
    return line;
}

QString successLine(const char* what, const QString& subject)
{
    return QString::fromUtf8(what) + QLatin1Char(' ') + subject;
}

} // namespace

DictationDictionaryStorageError::DictationDictionaryStorageError(Kind kind, QString description,
                                                                 std::exception_ptr underlying)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_underlying(std::move(underlying))
    , m_what(m_description.toUtf8())
{
}

DictationDictionaryStorageError DictationDictionaryStorageError::entryNotFound(const QUuid& id)
{
    return {Kind::entryNotFound,
            QStringLiteral("Dictionary entry ") + dictionaryEntryIdText(id) + QStringLiteral(" not found."), nullptr};
}

DictationDictionaryStorageError DictationDictionaryStorageError::loadFailed(std::exception_ptr underlying)
{
    return {Kind::loadFailed, QStringLiteral("Couldn't load dictionary entries: ") + reasonOf(underlying), underlying};
}

DictationDictionaryStorageError DictationDictionaryStorageError::insertFailed(std::exception_ptr underlying)
{
    return {Kind::insertFailed, QStringLiteral("Couldn't save dictionary entry: ") + reasonOf(underlying), underlying};
}

DictationDictionaryStorageError DictationDictionaryStorageError::updateFailed(std::exception_ptr underlying)
{
    return {Kind::updateFailed, QStringLiteral("Couldn't update dictionary entry: ") + reasonOf(underlying),
            underlying};
}

DictationDictionaryStorageError DictationDictionaryStorageError::deleteFailed(std::exception_ptr underlying)
{
    return {Kind::deleteFailed, QStringLiteral("Couldn't delete dictionary entry: ") + reasonOf(underlying),
            underlying};
}

DictationDictionaryStorageError DictationDictionaryStorageError::databaseUnavailable(std::exception_ptr underlying)
{
    return {Kind::databaseUnavailable, QStringLiteral("Dictionary database unavailable: ") + reasonOf(underlying),
            underlying};
}

QString dictionaryEntryIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

DictationDictionaryStorage::DictationDictionaryStorage(DatabasePtr databaseManager)
    : m_databaseManager(std::move(databaseManager))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DictationDictionaryStorage"))
{
}

QCoro::Task<std::shared_ptr<Store>> DictationDictionaryStorage::recordStore()
{
    std::exception_ptr failure;
    std::shared_ptr<Store> store;
    try {
        if (!m_databaseManager)
            throw DatabaseKit::DatabaseKitError::notOpen();
        store = co_await m_databaseManager->store<DictionaryEntryRecord>();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw DictationDictionaryStorageError::databaseUnavailable(failure);
    co_return store;
}

QCoro::Task<QList<DictionaryEntryRecord>> DictationDictionaryStorage::loadEntries()
{
    const std::shared_ptr<Store> store = co_await recordStore();
    std::exception_ptr failure;
    QList<DictionaryEntryRecord> entries;
    auto fetchAllCall = [&] { return store->fetchAll(QStringLiteral("created_at"), false); };
    auto fetchAllAttempt = co_await fdn::attempt(fetchAllCall);
    failure = std::move(fetchAllAttempt).into(entries);
    if (failure) {
        m_logger.error(failureLine("Failed to load dictionary entries", QString(), failure));
        throw DictationDictionaryStorageError::loadFailed(failure);
    }
    m_logger.info(QStringLiteral("Loaded %1 dictionary entries").arg(entries.size()));
    co_return entries;
}

QCoro::Task<std::optional<DictionaryEntryRecord>> DictationDictionaryStorage::fetchEntry(QUuid id)
{
    const std::shared_ptr<Store> store = co_await recordStore();
    std::exception_ptr failure;
    std::optional<DictionaryEntryRecord> entry;
    auto fetchCall = [&] { return store->fetch(id); };
    auto fetchAttempt = co_await fdn::attempt(fetchCall);
    failure = std::move(fetchAttempt).into(entry);
    if (failure) {
        m_logger.error(failureLine("Failed to fetch dictionary entry", dictionaryEntryIdText(id), failure));
        throw DictationDictionaryStorageError::loadFailed(failure);
    }
    co_return entry;
}

QCoro::Task<void> DictationDictionaryStorage::write(QCoro::Task<void> operation, WriteLines lines, QString subject,
                                                    ErrorFactory fail)
{
    std::exception_ptr failure = co_await fdn::attempt(std::move(operation));
    if (failure) {
        m_logger.error(failureLine(lines.failure, subject, failure));
        throw fail(failure);
    }
    m_logger.info(successLine(lines.success, subject));
}

QCoro::Task<void> DictationDictionaryStorage::insertEntry(DictionaryEntryRecord record)
{
    const std::shared_ptr<Store> store = co_await recordStore();
    const QString idText = dictionaryEntryIdText(record.id);
    QCoro::Task<void> writing = write(store->insert(std::move(record)),
                                      {"Inserted dictionary entry", "Failed to insert dictionary entry"}, idText,
                                      &DictationDictionaryStorageError::insertFailed);
    co_await std::move(writing);
}

QCoro::Task<void> DictationDictionaryStorage::deleteEntry(QUuid id)
{
    const std::shared_ptr<Store> store = co_await recordStore();
    QCoro::Task<void> writing = write(store->delete_(id),
                                      {"Deleted dictionary entry", "Failed to delete dictionary entry"},
                                      dictionaryEntryIdText(id), &DictationDictionaryStorageError::deleteFailed);
    co_await std::move(writing);
}

QCoro::Task<void> DictationDictionaryStorage::updateEntry(DictionaryEntryRecord record)
{
    const std::shared_ptr<Store> store = co_await recordStore();
    const QString idText = dictionaryEntryIdText(record.id);
    QCoro::Task<void> writing = write(store->update(std::move(record)),
                                      {"Updated dictionary entry", "Failed to update dictionary entry"}, idText,
                                      &DictationDictionaryStorageError::updateFailed);
    co_await std::move(writing);
}

QCoro::Task<void> DictationDictionaryStorage::insertEntries(QList<DictionaryEntryRecord> records)
{
    const std::shared_ptr<Store> store = co_await recordStore();
    // The count passed in, not the rows added.
    const QString count = QString::number(records.size());
    QCoro::Task<void> writing = write(store->bulkInsert(std::move(records)),
                                      {"Bulk inserted dictionary entries", "Failed bulk insert dictionary entries"},
                                      count, &DictationDictionaryStorageError::insertFailed);
    co_await std::move(writing);
}

} // namespace vorela
