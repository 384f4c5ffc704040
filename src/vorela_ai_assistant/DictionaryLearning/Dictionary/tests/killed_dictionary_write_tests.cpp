// A process killed in the middle of dictionary writes loses no word whose write had committed,
// and leaves a table that opens and loads.
#include "Database/app_database_schema.h"
#include "DictionaryLearning/Dictionary/dictation_dictionary_storage.h"

#include "Foundation/testing/run.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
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
        QProcess writing;
        writing.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writing.start(QStringLiteral(VORELA_DICTIONARY_UNTIL_KILLED), {folder});
        ASSERT_TRUE(writing.waitForStarted(10000));
        ASSERT_TRUE(writing.waitForReadyRead(10000));
        ASSERT_EQ(writing.readLine().trimmed(), QByteArray("ready"));
        QThread::msleep(static_cast<unsigned long>(pause(random)));
        ASSERT_EQ(writing.state(), QProcess::Running) << "attempt " << attempt << ", seed " << seed;
        ::kill(static_cast<pid_t>(writing.processId()), SIGKILL);
        ASSERT_TRUE(writing.waitForFinished(10000));

        QSet<QString> reported;
        QList<QByteArray> lines = writing.readAllStandardOutput().split('\n');
        // The text after the last line break is empty or a line the kill cut short.
        lines.removeLast();
        for (const QByteArray& line : lines) {
            if (line.startsWith("word-"))
                reported.insert(QString::fromUtf8(line));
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
