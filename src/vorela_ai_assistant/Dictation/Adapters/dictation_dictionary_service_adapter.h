#pragma once
// The dictation module's dictionary service over the signed-in user's table of dictionary
// entries. Every call resolves the user's database afresh and makes a storage for that call
// only, so nothing of one user outlives a call and a call made after a switch works on the new
// user's table. Words are stored as the view model gives them. Main thread.

#include "Database/database_accessor.h"
#include "DictationFlow/dictation_service_contracts.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

namespace vorela {

class DictationDictionaryServiceAdapter final : public DictationFlow::DictationDictionaryServiceType
{
public:
    using StorageMaker =
        std::function<std::unique_ptr<DictationDictionaryStorage>(DictationDictionaryStorage::DatabasePtr)>;
    using Now = std::function<QDateTime()>;

    // The composition root passes the shared "databaseAccessor".
    explicit DictationDictionaryServiceAdapter(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                               Now now = &QDateTime::currentDateTimeUtc, StorageMaker makeStorage = {});

    // Newest first; empty (and logged) when the database or the table cannot be read.
    QCoro::Task<QList<DictationFlow::DictionaryEntry>> loadEntries() override;
    QCoro::Task<void> addEntry(DictationFlow::DictionaryEntry entry) override;
    QCoro::Task<void> deleteEntry(QUuid id) override;
    // Keeps the stored creation time, so an edited entry keeps its place.
    QCoro::Task<void> updateEntry(DictationFlow::DictionaryEntry entry) override;
    // One write with one creation time; an empty list opens no database.
    QCoro::Task<void> importEntries(QList<DictationFlow::DictionaryEntry> entries) override;

private:
    QCoro::Task<std::unique_ptr<DictationDictionaryStorage>> storage();

    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    Now m_now;
    StorageMaker m_makeStorage;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.DictationDictionaryServiceAdapter")};
};

} // namespace vorela
