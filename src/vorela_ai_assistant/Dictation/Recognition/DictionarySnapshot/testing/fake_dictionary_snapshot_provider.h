#pragma once
// A dictionary snapshot double: answers the set snapshot and keeps the user ids it was asked
// for. Main thread.

#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"

#include <optional>
#include <vector>

namespace vorela {

class FakeDictionarySnapshotProvider final : public DictionarySnapshotProviding
{
public:
    DictionaryContextSnapshot snapshot;
    std::vector<std::optional<QString>> requestedUserIds;

    QCoro::Task<DictionaryContextSnapshot> makeDictionarySnapshot(std::optional<QString> userId) override;
};

} // namespace vorela
