// The dictionary table over a real per-user SQLite file: order, uniqueness, batches, updates,
// the error texts, and what reaches the log.
#include "Database/app_database_schema.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/Dictionary/tests/dictionary_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DatabaseKit::operator""_sql;

using dictionary_testing::DictionaryDatabaseTest;
using dictionary_testing::entryAt;
using dictionary_testing::run;
using dictionary_testing::runVoid;
using Kind = DictationDictionaryStorageError::Kind;

QStringList wordsOf(const QList<DictionaryEntryRecord>& entries)
{
    QStringList words;
    for (const DictionaryEntryRecord& entry : entries)
        words.append(entry.word);
    return words;
}

template<typename T>
std::optional<DictationDictionaryStorageError> failureOf(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            runVoid(std::move(task));
        else
            run(std::move(task));
    } catch (const DictationDictionaryStorageError& error) {
        return error;
    }
    return std::nullopt;
}

class DictationDictionaryStorageTest : public DictionaryDatabaseTest
{
};

TEST_F(DictationDictionaryStorageTest, LoadsNewestFirstAndKeepsEveryFieldAsStored)
{
    DictationDictionaryStorage storage(openDatabase());
    EXPECT_TRUE(run(storage.loadEntries()).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Loaded 0 dictionary entries")));

    const DictionaryEntryRecord oldest = entryAt(1, " Kubernetes ");
    const DictionaryEntryRecord middle = entryAt(2, "vorela", QStringLiteral("Vorela"));
    const DictionaryEntryRecord newest = entryAt(3, "btw", QString());
    for (const DictionaryEntryRecord& entry : {middle, newest, oldest})
        runVoid(storage.insertEntry(entry));
    const QList<DictionaryEntryRecord> loaded = run(storage.loadEntries());
    EXPECT_EQ(loaded, (QList<DictionaryEntryRecord>{newest, middle, oldest}));
    EXPECT_TRUE(logged(QStringLiteral("Loaded 3 dictionary entries")));
    EXPECT_TRUE(logged(QStringLiteral("Inserted dictionary entry ") + dictionaryEntryIdText(middle.id)));
    EXPECT_EQ(run(storage.fetchEntry(middle.id)), middle);
    EXPECT_EQ(run(storage.fetchEntry(QUuid::createUuid())), std::nullopt);

    // The identifier as the table holds it, and the time as seconds with fractions.
    const QList<DatabaseKit::StringRow> rows = run(
        database()->fetchStringRows(("SELECT id, CAST(created_at AS TEXT) AS t FROM dictation_dictionary_entries "
                                     "WHERE word = 'vorela'"_sql)));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("id")), middle.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(rows.first().value(QStringLiteral("t")).toDouble(), middle.createdAt.toMSecsSinceEpoch() / 1000.0);
}

TEST_F(DictationDictionaryStorageTest, AWordIsStoredOnceByteForByteAndATakenOneFailsToInsert)
{
    DictationDictionaryStorage storage(openDatabase());
    const DictionaryEntryRecord first = entryAt(1, "Vorela");
    runVoid(storage.insertEntry(first));
    const DictionaryEntryRecord sameWord = entryAt(2, "Vorela");
    const std::optional<DictationDictionaryStorageError> failure = failureOf(storage.insertEntry(sameWord));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::insertFailed);
    EXPECT_TRUE(failure->description().startsWith(QStringLiteral("Couldn't save dictionary entry: ")))
        << failure->description().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Failed to insert dictionary entry ") + dictionaryEntryIdText(sameWord.id)
                       + QStringLiteral(": ")));
    // The same identifier under another word is refused too.
    DictionaryEntryRecord sameId = entryAt(3, "other");
    sameId.id = first.id;
    EXPECT_EQ(failureOf(storage.insertEntry(sameId))->kind(), Kind::insertFailed);
    // Another letter case is another word.
    runVoid(storage.insertEntry(entryAt(4, "vorela")));
    EXPECT_EQ(wordsOf(run(storage.loadEntries())), (QStringList{QStringLiteral("vorela"), QStringLiteral("Vorela")}));
}

TEST_F(DictationDictionaryStorageTest, ABatchSkipsTakenWordsAndIdentifiersAndLogsWhatWasPassedIn)
{
    DictationDictionaryStorage storage(openDatabase());
    const DictionaryEntryRecord stored = entryAt(1, "Kubernetes");
    runVoid(storage.insertEntry(stored));
    DictionaryEntryRecord takenId = entryAt(5, "fresh");
    takenId.id = stored.id;
    runVoid(storage.insertEntries(
        {entryAt(2, "gRPC"), entryAt(3, "Kubernetes"), entryAt(4, "gRPC"), takenId, entryAt(6, "Vorela")}));
    EXPECT_EQ(wordsOf(run(storage.loadEntries())),
              (QStringList{QStringLiteral("Vorela"), QStringLiteral("gRPC"), QStringLiteral("Kubernetes")}));
    EXPECT_TRUE(logged(QStringLiteral("Bulk inserted dictionary entries 5")));
    runVoid(storage.insertEntries({}));
    EXPECT_TRUE(logged(QStringLiteral("Bulk inserted dictionary entries 0")));
}

TEST_F(DictationDictionaryStorageTest, UpdatesAndDeletesByIdentifierAndAnUnknownOneChangesNothing)
{
    DictationDictionaryStorage storage(openDatabase());
    DictionaryEntryRecord rule = entryAt(1, "vorela", QStringLiteral("Vorela"));
    const DictionaryEntryRecord other = entryAt(2, "gRPC");
    runVoid(storage.insertEntry(rule));
    runVoid(storage.insertEntry(other));

    rule.word = QStringLiteral("Vorela AI");
    rule.replacement.reset();
    runVoid(storage.updateEntry(rule));
    EXPECT_EQ(run(storage.fetchEntry(rule.id)), rule);
    const QList<DatabaseKit::StringRow> nulls = run(database()->fetchStringRows(
        ("SELECT COUNT(*) AS n FROM dictation_dictionary_entries WHERE replacement IS NULL"_sql)));
    EXPECT_EQ(nulls.first().value(QStringLiteral("n")), QStringLiteral("2"));
    EXPECT_TRUE(logged(QStringLiteral("Updated dictionary entry ") + dictionaryEntryIdText(rule.id)));

    DictionaryEntryRecord clash = rule;
    clash.word = other.word;
    EXPECT_EQ(failureOf(storage.updateEntry(clash))->kind(), Kind::updateFailed);

    const QList<DictionaryEntryRecord> before = run(storage.loadEntries());
    runVoid(storage.updateEntry(entryAt(3, "nobody")));
    runVoid(storage.deleteEntry(QUuid::createUuid()));
    EXPECT_EQ(run(storage.loadEntries()), before);

    runVoid(storage.deleteEntry(other.id));
    EXPECT_EQ(run(storage.loadEntries()), QList<DictionaryEntryRecord>{rule});
    EXPECT_TRUE(logged(QStringLiteral("Deleted dictionary entry ") + dictionaryEntryIdText(other.id)));
}

TEST_F(DictationDictionaryStorageTest, WithoutAnOpenDatabaseEveryOperationFailsUnavailableWithoutALogLine)
{
    DictationDictionaryStorage storage(std::make_shared<DatabaseKit::SQLiteDatabaseManager>());
    const DictionaryEntryRecord entry = entryAt(1, "Vorela");
    const std::vector<std::optional<DictationDictionaryStorageError>> failures = {
        failureOf(storage.loadEntries()),      failureOf(storage.fetchEntry(entry.id)),
        failureOf(storage.insertEntry(entry)), failureOf(storage.deleteEntry(entry.id)),
        failureOf(storage.updateEntry(entry)), failureOf(storage.insertEntries({entry}))};
    for (const std::optional<DictationDictionaryStorageError>& failure : failures) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::databaseUnavailable);
        EXPECT_TRUE(failure->description().startsWith(QStringLiteral("Dictionary database unavailable: ")))
            << failure->description().toStdString();
    }
    EXPECT_EQ(storeLines(), QStringList());
}

TEST_F(DictationDictionaryStorageTest, ARowThatDoesNotDecodeFailsTheWholeLoad)
{
    auto db = openDatabase();
    DictationDictionaryStorage storage(db);
    runVoid(storage.insertEntry(entryAt(1, "Vorela")));
    auto corrupt = [](DatabaseKit::SQLiteWriteContext& context) {
        context.execute(
            ("INSERT INTO dictation_dictionary_entries (id, word, created_at) VALUES ('not-a-uuid', 'x', 'soon')"_sql));
    };
    runVoid(db->writeInTransaction(std::move(corrupt)));
    const std::optional<DictationDictionaryStorageError> failure = failureOf(storage.loadEntries());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::loadFailed);
    EXPECT_TRUE(failure->description().startsWith(QStringLiteral("Couldn't load dictionary entries: ")));
    EXPECT_TRUE(logged(QStringLiteral("Failed to load dictionary entries: ")));
}

TEST(DictationDictionaryStorageErrorTest, EntryNotFoundNamesTheUpperCaseIdentifierWithNoReason)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    EXPECT_EQ(DictationDictionaryStorageError::entryNotFound(id).description(),
              QStringLiteral("Dictionary entry 6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B not found."));
}

} // namespace
} // namespace vorela
