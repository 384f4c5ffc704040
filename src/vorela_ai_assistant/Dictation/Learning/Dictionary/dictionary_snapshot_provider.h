#pragma once
// Reads the whole dictionary of a user into the snapshot every dictation session and retry
// hands to speech to text. Nothing is cached: each call reads the table afresh.

#include "Database/database_accessor.h"
#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Foundation/log.h"

#include <memory>

namespace vorela {

class DictionarySnapshotProvider final : public DictionarySnapshotProviding
{
public:
    explicit DictionarySnapshotProvider(std::shared_ptr<DatabaseAccessor> databaseAccessor);

    QCoro::Task<DictionaryContextSnapshot> makeDictionarySnapshot(std::optional<QString> userId) override;

private:
    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    fdn::Logger m_logger;
};

} // namespace vorela
