// A process killed in the middle of dictionary writes loses no word whose write had committed,
// and leaves a table that opens and loads.
#include "Database/app_database_schema.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/until_killed.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace vorela {
namespace {

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task), {.realTime = std::chrono::seconds(20)});
}

QCoro::Task<bool> openDatabase(std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database, QString folder)
{
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder, appRecordTypes(), appMigrations(),
                                                     false};
    co_await database->openDatabase(std::move(configuration));
    co_return true;
}

TEST(KilledDictionaryWrite, EveryCommittedWordSurvivesAKillAtAnyMoment)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(20, 400);
    QSet<QString> committed;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = root.path() + QStringLiteral("/run-%1").arg(attempt);
        const fdn::testing::KilledRun writing = fdn::testing::killAfter(
            QStringLiteral(VORELA_DICTIONARY_UNTIL_KILLED), {folder}, std::chrono::milliseconds(pause(random)));
        ASSERT_TRUE(writing.failure.isEmpty())
            << writing.failure.toStdString() << ", attempt " << attempt << ", seed " << seed;

        // Whole lines only: one the kill cut short is not reported.
        QSet<QString> reported;
        for (const QString& line : writing.lines) {
            if (line.startsWith(QLatin1String("word-")))
                reported.insert(line);
        }

        auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        ASSERT_TRUE(run(openDatabase(database, folder)));
        DictationDictionaryStorage storage(database);
        const QList<DictionaryEntryRecord> entries = run(storage.loadEntries());
        QSet<QString> stored;
        for (const DictionaryEntryRecord& entry : entries)
            stored.insert(entry.word);
        for (const QString& word : reported)
            EXPECT_TRUE(stored.contains(word))
                << word.toStdString() << " lost, attempt " << attempt << ", seed " << seed;
        // At most the one write under way when the kill came, a batch of three, is stored unreported.
        EXPECT_LE(stored.size() - reported.size(), 3) << "attempt " << attempt << ", seed " << seed;
        committed += reported;
    }
    // The kills came while words were being written, not before the first.
    EXPECT_GT(committed.size(), 0) << "seed " << seed;
}

} // namespace
} // namespace vorela
