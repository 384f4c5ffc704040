#include "Dictation/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"

namespace vorela {

QCoro::Task<DictionaryContextSnapshot> FakeDictionarySnapshotProvider::makeDictionarySnapshot(
    std::optional<QString> userId)
{
    requestedUserIds.push_back(std::move(userId));
    co_return snapshot;
}

} // namespace vorela
