#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"

namespace vorela {

QCoro::Task<DictionaryContextSnapshot> FakeDictionarySnapshotProvider::makeDictionarySnapshot(
    std::optional<QString> userId)
{
    requestedUserIds.push_back(std::move(userId));
    // A copy: `co_return snapshot;` would move from the member.
    const DictionaryContextSnapshot answer = snapshot;
    co_return answer;
}

} // namespace vorela
