// The snapshot every dictation session and retry reads from the user's own dictionary table, and
// the empty one it falls back to.
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/Dictionary/dictionary_snapshot_provider.h"
#include "Dictation/Learning/Dictionary/tests/dictionary_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DatabaseKit::operator""_sql;

using dictionary_testing::DictionaryDatabaseTest;
using dictionary_testing::entryAt;
using dictionary_testing::run;
using dictionary_testing::runVoid;
using Mapping = DictionaryContextSnapshot::Mapping;

const QString kProvider = QStringLiteral("com.vorela.ai-assistant.DictionarySnapshotProvider");

class DictionarySnapshotProviderTest : public DictionaryDatabaseTest
{
protected:
    void store(const QString& userId, const QList<DictionaryEntryRecord>& entries)
    {
        DictationDictionaryStorage storage(openDatabase(userId));
        runVoid(storage.insertEntries(entries));
    }

    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
};

TEST_F(DictionarySnapshotProviderTest, ReadsTheNamedUsersTableNewestFirstIntoWordsAndRules)
{
    store(QStringLiteral("user-a"),
          {entryAt(1, "Kubernetes"), entryAt(2, "vorela", QStringLiteral("Vorela")), entryAt(3, "kubernetes"),
           entryAt(4, "btw", QString())});
    store(QStringLiteral("user-b"), {entryAt(5, "someone else's")});
    DictionarySnapshotProvider provider(accessor(users));

    const DictionaryContextSnapshot snapshot = run(provider.makeDictionarySnapshot(QStringLiteral("user-a")));
    EXPECT_EQ(snapshot.dictionary, (QStringList{QStringLiteral("kubernetes"), QStringLiteral("Kubernetes")}));
    EXPECT_EQ(
        snapshot.mappings,
        (QList<Mapping>{{QStringLiteral("btw"), QString()}, {QStringLiteral("vorela"), QStringLiteral("Vorela")}}));
    EXPECT_EQ(linesOf(kProvider).last(),
              QStringLiteral("Built dictionary snapshot: 2 vocabulary words, 2 replacement rules"));
}

TEST_F(DictionarySnapshotProviderTest, WithoutAUserIdTheAnonymousDictionaryIsRead)
{
    store(QStringLiteral("anonymous"), {entryAt(1, "Vorela")});
    // The signed-in user does not decide whose table is read: the caller's user id does.
    users->signIn(dictionary_testing::user(QStringLiteral("user-a")));
    DictionarySnapshotProvider provider(accessor(users));
    EXPECT_EQ(run(provider.makeDictionarySnapshot(std::nullopt)).dictionary, QStringList{QStringLiteral("Vorela")});
    const DictionaryContextSnapshot empty = run(provider.makeDictionarySnapshot(QStringLiteral("user-a")));
    EXPECT_EQ(empty, DictionaryContextSnapshot());
    EXPECT_EQ(linesOf(kProvider).last(),
              QStringLiteral("Built dictionary snapshot: 0 vocabulary words, 0 replacement rules"));
}

TEST_F(DictionarySnapshotProviderTest, EachCallReadsTheTableAfreshSoANewWordCountsFromTheNextSession)
{
    store(QStringLiteral("user-a"), {entryAt(1, "Vorela")});
    DictionarySnapshotProvider provider(accessor(users));
    const DictionaryContextSnapshot running = run(provider.makeDictionarySnapshot(QStringLiteral("user-a")));
    store(QStringLiteral("user-a"), {entryAt(2, "gRPC")});
    EXPECT_EQ(running.dictionary, QStringList{QStringLiteral("Vorela")});
    EXPECT_EQ(run(provider.makeDictionarySnapshot(QStringLiteral("user-a"))).dictionary,
              (QStringList{QStringLiteral("gRPC"), QStringLiteral("Vorela")}));
}

TEST_F(DictionarySnapshotProviderTest, AnUnreadableDictionaryGivesTheEmptySnapshotAndSaysWhy)
{
    struct Case
    {
        const char* name;
        QString userId;
        QString reason;
    };
    // A database that does not open, and one whose table holds a row that does not decode.
    const std::vector<Case> cases = {
        {"no database", QStringLiteral("broken"), QStringLiteral("disk gone")},
        {"unreadable row", QStringLiteral("user-a"), QStringLiteral("Couldn't load dictionary entries: ")},
    };
    store(QStringLiteral("user-a"), {entryAt(1, "Vorela")});
    auto corrupt = [](DatabaseKit::SQLiteWriteContext& context) {
        context.execute(
            ("INSERT INTO dictation_dictionary_entries (id, word, created_at) VALUES ('x', 'y', 'never')"_sql));
    };
    runVoid(openDatabase(QStringLiteral("user-a"))->writeInTransaction(std::move(corrupt)));
    DictionarySnapshotProvider provider(accessor(users, {QStringLiteral("broken")}));
    for (const Case& c : cases) {
        EXPECT_EQ(run(provider.makeDictionarySnapshot(c.userId)), DictionaryContextSnapshot()) << c.name;
        const QString line = linesOf(kProvider).last();
        EXPECT_TRUE(line.startsWith(QStringLiteral("Failed to build dictionary snapshot, using empty: ")))
            << c.name << ": " << line.toStdString();
        EXPECT_TRUE(line.contains(c.reason)) << c.name << ": " << line.toStdString();
    }
}

} // namespace
} // namespace vorela
