#include "Dictation/Learning/Dictionary/dictionary_snapshot_provider.h"

#include "DatabaseKit/database_kit_error.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"

namespace vorela {

namespace {

QString failureLine(const QString& reason)
{
    return QStringLiteral("Failed to build dictionary snapshot, using empty: ") + reason;
}

QString builtLine(const DictionaryContextSnapshot& snapshot)
{
    return QStringLiteral("Built dictionary snapshot: %1 vocabulary words, %2 replacement rules")
        .arg(snapshot.dictionary.size())
        .arg(snapshot.mappings.size());
}

QString anonymousUserId()
{
    return QStringLiteral("anonymous");
}

} // namespace

DictionarySnapshotProvider::DictionarySnapshotProvider(std::shared_ptr<DatabaseAccessor> databaseAccessor)
    : m_databaseAccessor(std::move(databaseAccessor))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DictionarySnapshotProvider"))
{
}

QCoro::Task<DictionaryContextSnapshot> DictionarySnapshotProvider::makeDictionarySnapshot(std::optional<QString> userId)
{
    const QString owner = userId.value_or(anonymousUserId());
    DatabaseAccessor::DatabasePtr database;
    std::exception_ptr failure;
    try {
        if (!m_databaseAccessor)
            throw DatabaseKit::DatabaseKitError::notOpen();
        database = co_await m_databaseAccessor->database(owner);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_logger.error(failureLine(DatabaseKit::errorDescription(failure)));
        co_return DictionaryContextSnapshot();
    }

    DictationDictionaryStorage storage(database);
    QList<DictionaryEntryRecord> entries;
    try {
        entries = co_await storage.loadEntries();
    } catch (const DictationDictionaryStorageError& error) {
        m_logger.error(failureLine(error.description()));
        co_return DictionaryContextSnapshot();
    }
    DictionaryContextSnapshot snapshot = DictionaryContextSnapshot::fromEntries(entries);
    m_logger.info(builtLine(snapshot));
    co_return snapshot;
}

} // namespace vorela
