// The dictionary snapshot speech to text receives, from the stored entries newest first.
#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

DictionaryEntryRecord entry(const char* word, std::optional<QString> replacement = std::nullopt)
{
    return DictionaryEntryRecord{QUuid::createUuid(), QString::fromUtf8(word), std::move(replacement), {}};
}

TEST(DictionarySnapshotTest, WordsAndRulesKeepTheEntriesOrderExactlyAsStored)
{
    using Mapping = DictionaryContextSnapshot::Mapping;
    // Newest first: word only, with replacement, word only.
    const QList<DictionaryEntryRecord> entries = {entry("Kubernetes"), entry("vorela", QStringLiteral("Vorela")),
                                                  entry("kubernetes"), entry(" gRPC "), entry("btw", QString())};
    const DictionaryContextSnapshot snapshot = DictionaryContextSnapshot::fromEntries(entries);
    EXPECT_EQ(snapshot.dictionary,
              (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("kubernetes"), QStringLiteral(" gRPC ")}));
    EXPECT_EQ(
        snapshot.mappings,
        (QList<Mapping>{{QStringLiteral("vorela"), QStringLiteral("Vorela")}, {QStringLiteral("btw"), QString()}}));
    EXPECT_EQ(DictionaryContextSnapshot::fromEntries({}), DictionaryContextSnapshot());
}

TEST(DictionarySnapshotTest, TheDoubleAnswersEveryCallAndKeepsWhoAsked)
{
    FakeDictionarySnapshotProvider provider;
    provider.snapshot.dictionary = QStringList{QStringLiteral("Vorela")};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(fdn::testing::runTask(provider.makeDictionarySnapshot(QStringLiteral("user-1"))).dictionary,
                  QStringList{QStringLiteral("Vorela")});
    fdn::testing::runTask(provider.makeDictionarySnapshot(std::nullopt));
    EXPECT_EQ(provider.requestedUserIds,
              (std::vector<std::optional<QString>>{QStringLiteral("user-1"), QStringLiteral("user-1"), std::nullopt}));
}

} // namespace
} // namespace vorela
