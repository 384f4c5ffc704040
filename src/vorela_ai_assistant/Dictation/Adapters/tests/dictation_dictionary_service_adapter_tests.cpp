// The dictionary service over real per-user SQLite files: what reaches the table, creation
// times, failures, and which user's table each call works on.
#include "Dictation/Adapters/dictation_dictionary_service_adapter.h"

#include "DatabaseKit/database_kit_error.h"
#include "Dictation/Learning/Dictionary/tests/dictionary_test_support.h"
#include "Foundation/errors.h"
#include "Foundation/oneshot.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace vorela {
namespace {

using DatabaseKit::operator""_sql;
using DictationFlow::DictionaryEntry;
using dictionary_testing::DictionaryDatabaseTest;
using dictionary_testing::run;
using dictionary_testing::runVoid;
using dictionary_testing::user;
using Kind = DictationDictionaryStorageError::Kind;

const QString kAdapter = QStringLiteral("com.vorela.ai-assistant.DictationDictionaryServiceAdapter");

DictionaryEntry entry(const char* word, std::optional<QString> replacement = std::nullopt)
{
    return DictionaryEntry{QUuid::createUuid(), QString::fromUtf8(word), std::move(replacement)};
}

// What the call threw, as text naming the error; empty when it did not throw.
std::string thrown(QCoro::Task<void> task)
{
    try {
        runVoid(std::move(task));
    } catch (const DictationDictionaryStorageError& error) {
        return "storage " + std::to_string(int(error.kind())) + ": " + error.description().toStdString();
    } catch (const DatabaseKit::DatabaseKitError& error) {
        return "database: " + error.description().toStdString();
    } catch (const fdn::CancellationError&) {
        return "cancelled";
    }
    return std::string();
}

std::string storageError(Kind kind, const QString& description)
{
    return "storage " + std::to_string(int(kind)) + ": " + description.toStdString();
}

class DictationDictionaryServiceAdapterTest : public DictionaryDatabaseTest
{
protected:
    // Seconds after 2026-01-01 00:00 UTC; each call to the adapter's clock is one second later.
    QDateTime tick()
    {
        ++m_seconds;
        return QDateTime::fromSecsSinceEpoch(1767225600 + m_seconds, Qt::UTC);
    }

    DictationDictionaryServiceAdapter adapter(QStringList failing = {})
    {
        return DictationDictionaryServiceAdapter(accessor(users, std::move(failing)), [this] { return tick(); });
    }

    QList<DictionaryEntryRecord> rowsOf(const QString& userId)
    {
        DictationDictionaryStorage storage(openDatabase(userId));
        return run(storage.loadEntries());
    }

    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(user(QStringLiteral("user-a")));
    int m_seconds = 0;
};

TEST_F(DictationDictionaryServiceAdapterTest, StoresEntriesAsGivenAndLoadsThemNewestFirst)
{
    DictationDictionaryServiceAdapter service = adapter();
    const DictionaryEntry plain = entry("Kubernetes");
    const DictionaryEntry replaced = entry("btw", QStringLiteral("by the way"));
    const DictionaryEntry emptyReplacement = entry(" as typed ", QString());
    for (const DictionaryEntry& e : {plain, replaced, emptyReplacement})
        runVoid(service.addEntry(e));

    EXPECT_EQ(run(service.loadEntries()), (QList<DictionaryEntry>{emptyReplacement, replaced, plain}));
    const QList<DictionaryEntryRecord> rows = rowsOf(QStringLiteral("user-a"));
    ASSERT_EQ(rows.size(), 3);
    // An absent replacement stays absent, an empty one empty.
    EXPECT_EQ(rows[2].replacement, std::nullopt);
    EXPECT_EQ(rows[0].replacement, QString());
    EXPECT_EQ(rows[2].createdAt, QDateTime::fromSecsSinceEpoch(1767225601, Qt::UTC));

    // The edited entry keeps its creation time and so its place.
    const DictionaryEntry edited{plain.id, QStringLiteral("k8s"), QStringLiteral("Kubernetes")};
    runVoid(service.updateEntry(edited));
    EXPECT_EQ(run(service.loadEntries()), (QList<DictionaryEntry>{emptyReplacement, replaced, edited}));
    EXPECT_EQ(rowsOf(QStringLiteral("user-a"))[2].createdAt, rows[2].createdAt);

    runVoid(service.deleteEntry(replaced.id));
    EXPECT_EQ(run(service.loadEntries()), (QList<DictionaryEntry>{emptyReplacement, edited}));
    // An id that is not stored goes to the storage as it is.
    EXPECT_EQ(thrown(service.deleteEntry(QUuid::createUuid())), "");
    EXPECT_TRUE(linesOf(kAdapter).isEmpty());
}

TEST_F(DictationDictionaryServiceAdapterTest, ImportWritesOneBatchWithOneCreationTime)
{
    DictationDictionaryServiceAdapter service = adapter();
    const QList<DictionaryEntry> batch = {entry("one"), entry("two", QStringLiteral("2")), entry("three")};
    runVoid(service.importEntries(batch));

    const QList<DictionaryEntryRecord> rows = rowsOf(QStringLiteral("user-a"));
    ASSERT_EQ(rows.size(), 3);
    for (const DictionaryEntryRecord& row : rows)
        EXPECT_EQ(row.createdAt, rows[0].createdAt);
    EXPECT_EQ(m_seconds, 1);
    QList<DictionaryEntry> loaded = run(service.loadEntries());
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
    EXPECT_EQ(loaded, (QList<DictionaryEntry>{batch[0], batch[2], batch[1]}));
    EXPECT_TRUE(logged(QStringLiteral("Bulk inserted dictionary entries 3")));
}

// Ten thousand rows of every kind the import gives: text beyond ASCII and beyond the basic plane,
// quotes and separators, no replacement, an empty one, a taken word and a taken identifier.
QList<DictionaryEntry> mixedImport()
{
    const QStringList words = {QStringLiteral("term"),   QStringLiteral(" padded "),
                               QStringLiteral("café"),   QStringLiteral("東京"),
                               QStringLiteral("😀 grin"), QStringLiteral("say \"hi\", then/\\")};
    QList<DictionaryEntry> entries;
    for (int i = 0; i < 10'000; ++i) {
        const QUuid id(uint(0x9e3779b9u * uint(i + 1)), ushort(i), ushort(0x4000 | (i & 0xfff)), 0xa0, uchar(i), 1, 2,
                       3, 4, 5, uchar(i >> 8));
        std::optional<QString> replacement;
        if (i % 3 == 1)
            replacement = QStringLiteral("Replacement ") + QString::number(i) + QStringLiteral(" ✓");
        else if (i % 3 == 2)
            replacement = QString();
        entries.append(DictionaryEntry{id, words[i % words.size()] + QString::number(i), replacement});
    }
    entries[500].word = entries[499].word;
    entries[700].id = entries[10].id;
    return entries;
}

TEST_F(DictationDictionaryServiceAdapterTest, ATenThousandRowImportStoresEachRowInTheTablesLongStandingForm)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    DictationDictionaryServiceAdapter service(accessor(users), [now] { return now; });
    const QList<DictionaryEntry> entries = mixedImport();
    runVoid(service.importEntries(entries));

    // Identifiers upper-case without braces, words and replacements as UTF-8 text, no
    // replacement as NULL, the creation time as REAL seconds; the two taken rows are skipped.
    QStringList expected;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i == 500 || i == 700)
            continue;
        const DictionaryEntry& e = entries[i];
        expected.append(
            e.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|')
            + QString::fromLatin1(e.word.toUtf8().toHex().toUpper()) + QLatin1Char('|')
            + (e.replacement ? QStringLiteral("text|") + QString::fromLatin1(e.replacement->toUtf8().toHex().toUpper())
                             : QStringLiteral("null|"))
            + QStringLiteral("|real|1767225600.123"));
    }
    const QStringList stored = run(database()->fetchStringColumnOnReader(
        DatabaseKit::ReaderLane::pages,
        "SELECT id || '|' || hex(word) || '|' || typeof(replacement) || '|' || hex(replacement) || '|' "
        "|| typeof(created_at) || '|' || CAST(created_at AS TEXT) FROM dictation_dictionary_entries ORDER BY rowid"_sql));
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], expected[i]) << "row " << i;
}

TEST_F(DictationDictionaryServiceAdapterTest, WithoutADatabaseLoadingIsEmptyAndChangesThrow)
{
    DictationDictionaryServiceAdapter service = adapter({QStringLiteral("user-a")});
    // Nothing to import: no database is asked for, so no error.
    EXPECT_EQ(thrown(service.importEntries({})), "");
    EXPECT_TRUE(linesOf(kAdapter).isEmpty());

    EXPECT_TRUE(run(service.loadEntries()).isEmpty());
    const QStringList lines = linesOf(kAdapter);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to load dictionary entries, returning empty: ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("disk gone"))) << lines[0].toStdString();

    const DictionaryEntry e = entry("word");
    const std::function<QCoro::Task<void>()> calls[] = {
        [&] { return service.addEntry(e); },
        [&] { return service.deleteEntry(e.id); },
        [&] { return service.updateEntry(e); },
        [&] { return service.importEntries({e}); },
    };
    for (const auto& call : calls) {
        const std::string error = thrown(call());
        EXPECT_TRUE(error.starts_with("database: ") && error.find("disk gone") != std::string::npos) << error;
    }
    EXPECT_EQ(linesOf(kAdapter).size(), 1);
}

TEST_F(DictationDictionaryServiceAdapterTest, StorageFailuresArePassedOn)
{
    DictationDictionaryServiceAdapter service = adapter();
    const DictionaryEntry stored = entry("taken");
    runVoid(service.addEntry(stored));

    const DictionaryEntry missing = entry("never stored");
    EXPECT_EQ(
        thrown(service.updateEntry(missing)),
        storageError(Kind::entryNotFound, DictationDictionaryStorageError::entryNotFound(missing.id).description()));
    EXPECT_EQ(thrown(service.addEntry(entry("taken"))).substr(0, 9),
              "storage " + std::to_string(int(Kind::insertFailed)));
    EXPECT_EQ(run(service.loadEntries()), (QList<DictionaryEntry>{stored}));

    // A row that does not decode makes loading fail: empty, logged, not thrown.
    auto corrupt = [](DatabaseKit::SQLiteWriteContext& context) {
        context.execute(
            ("INSERT INTO dictation_dictionary_entries (id, word, created_at) VALUES ('x', 'y', 'never')"_sql));
    };
    runVoid(openDatabase(QStringLiteral("user-a"))->writeInTransaction(std::move(corrupt)));
    EXPECT_TRUE(run(service.loadEntries()).isEmpty());
    EXPECT_TRUE(linesOf(kAdapter).last().startsWith(
        QStringLiteral("Failed to load dictionary entries, returning empty: Couldn't load dictionary entries: ")));
}

TEST_F(DictationDictionaryServiceAdapterTest, EachCallWorksOnTheTableOfTheUserSignedInThen)
{
    DictationDictionaryServiceAdapter service = adapter();
    runVoid(service.addEntry(entry("mine")));
    users->signIn(user(QStringLiteral("user-b")));
    EXPECT_TRUE(run(service.loadEntries()).isEmpty());
    runVoid(service.addEntry(entry("theirs")));
    EXPECT_EQ(rowsOf(QStringLiteral("user-a")).size(), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("user-b"))[0].word, QStringLiteral("theirs"));
}

TEST_F(DictationDictionaryServiceAdapterTest, AUserSwitchWhileTheDatabaseOpensWritesNowhere)
{
    fdn::OneShot<bool> opened;
    DatabaseAccessor::Opener slowOpener = [this, opened](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        co_await opened.wait();
        co_return openDatabase(userId);
    };
    DictationDictionaryServiceAdapter service(std::make_shared<DatabaseAccessor>(users, std::move(slowOpener)),
                                              [this] { return tick(); });
    const QList<DictionaryEntry> batch = {entry("one"), entry("two")};
    // Started eagerly: it waits for user-a's database while user-b signs in.
    QCoro::Task<void> importing = service.importEntries(batch);
    QCoro::Task<void> adding = service.addEntry(entry("three"));
    users->signIn(user(QStringLiteral("user-b")));
    opened.resolve(true);
    EXPECT_EQ(thrown(std::move(importing)), "cancelled");
    EXPECT_EQ(thrown(std::move(adding)), "cancelled");
    EXPECT_TRUE(rowsOf(QStringLiteral("user-a")).isEmpty());
    EXPECT_TRUE(rowsOf(QStringLiteral("user-b")).isEmpty());
}

} // namespace
} // namespace vorela
