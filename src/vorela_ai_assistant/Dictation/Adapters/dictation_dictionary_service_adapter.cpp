#include "Dictation/Adapters/dictation_dictionary_service_adapter.h"

#include "DatabaseKit/database_kit_error.h"

#include <exception>

namespace vorela {

namespace {

using DictationFlow::DictionaryEntry;

DictionaryEntryRecord recordOf(const DictionaryEntry& entry, const QDateTime& createdAt)
{
    return DictionaryEntryRecord{entry.id, entry.word, entry.replacement, createdAt};
}

DictionaryEntry entryOf(const DictionaryEntryRecord& record)
{
    return DictionaryEntry{record.id, record.word, record.replacement};
}

QString loadFailureLine(const std::exception_ptr& error)
{
    return QStringLiteral("Failed to load dictionary entries, returning empty: ")
        + DatabaseKit::errorDescription(error);
}

} // namespace

DictationDictionaryServiceAdapter::DictationDictionaryServiceAdapter(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                                                     Now now, StorageMaker makeStorage)
    : m_databaseAccessor(std::move(databaseAccessor))
    , m_now(std::move(now))
    , m_makeStorage(std::move(makeStorage))
{
    if (!m_makeStorage) {
        m_makeStorage = [](DictationDictionaryStorage::DatabasePtr database) {
            return std::make_unique<DictationDictionaryStorage>(std::move(database));
        };
    }
}

QCoro::Task<std::unique_ptr<DictationDictionaryStorage>> DictationDictionaryServiceAdapter::storage()
{
    DatabaseAccessor::DatabasePtr database = co_await m_databaseAccessor->currentUserDatabase();
    co_return m_makeStorage(std::move(database));
}

QCoro::Task<QList<DictionaryEntry>> DictationDictionaryServiceAdapter::loadEntries()
{
    QList<DictionaryEntryRecord> records;
    std::exception_ptr failure;
    try {
        const std::unique_ptr<DictationDictionaryStorage> store = co_await storage();
        records = co_await store->loadEntries();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_logger.error(loadFailureLine(failure));
        co_return QList<DictionaryEntry>();
    }
    QList<DictionaryEntry> entries;
    entries.reserve(records.size());
    for (const DictionaryEntryRecord& record : records)
        entries.append(entryOf(record));
    co_return entries;
}

QCoro::Task<void> DictationDictionaryServiceAdapter::addEntry(DictionaryEntry entry)
{
    const std::unique_ptr<DictationDictionaryStorage> store = co_await storage();
    DictionaryEntryRecord record = recordOf(entry, m_now());
    co_await store->insertEntry(std::move(record));
}

QCoro::Task<void> DictationDictionaryServiceAdapter::deleteEntry(QUuid id)
{
    const std::unique_ptr<DictationDictionaryStorage> store = co_await storage();
    co_await store->deleteEntry(id);
}

QCoro::Task<void> DictationDictionaryServiceAdapter::updateEntry(DictionaryEntry entry)
{
    const std::unique_ptr<DictationDictionaryStorage> store = co_await storage();
    const std::optional<DictionaryEntryRecord> stored = co_await store->fetchEntry(entry.id);
    if (!stored)
        throw DictationDictionaryStorageError::entryNotFound(entry.id);
    DictionaryEntryRecord record = recordOf(entry, stored->createdAt);
    co_await store->updateEntry(std::move(record));
}

QCoro::Task<void> DictationDictionaryServiceAdapter::importEntries(QList<DictionaryEntry> entries)
{
    if (entries.isEmpty())
        co_return;
    const std::unique_ptr<DictationDictionaryStorage> store = co_await storage();
    const QDateTime createdAt = m_now();
    QList<DictionaryEntryRecord> records;
    records.reserve(entries.size());
    for (const DictionaryEntry& entry : entries)
        records.append(recordOf(entry, createdAt));
    co_await store->insertEntries(std::move(records));
}

} // namespace vorela
