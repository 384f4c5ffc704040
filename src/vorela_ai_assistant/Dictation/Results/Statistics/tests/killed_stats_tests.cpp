// A process killed at any moment while it records dictation statistics keeps every row whose
// recording had returned, and leaves a database that opens and whose totals load.
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

#include "Dictation/Results/Statistics/tests/stats_kill_support.h"

#include "Database/statistics_records.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/until_killed.h"

#include <QHash>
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

using stats_kill_testing::typist;

QCoro::Task<QList<DictationStatsRecord>> storedRows(std::shared_ptr<DatabaseAccessor> accessor)
{
    auto database = co_await accessor->currentUserDatabase();
    auto store = co_await database->store<DictationStatsRecord>();
    co_return co_await store->fetchAll();
}

TEST(KilledStatistics, EveryRowWhoseRecordingReturnedSurvivesAndTheTotalsLoad)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 600);
    // Session id to words of every row the process said it had recorded, over all runs.
    QHash<QUuid, qint64> printed;
    qint64 printedWords = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Still recording at the kill: a process that died of its own fault would prove nothing.
        const fdn::testing::KilledRun recording = fdn::testing::killAfter(
            QStringLiteral(VORELA_DICTATION_STATS_UNTIL_KILLED), {root.path()},
            std::chrono::milliseconds(pause(random)));
        ASSERT_TRUE(recording.failure.isEmpty())
            << recording.failure.toStdString() << ", attempt " << attempt << ", seed " << seed;

        // "ready", then one line per recorded row; a line cut short by the kill names no row.
        for (const QString& line : recording.lines.mid(1)) {
            const QStringList fields = line.split(QLatin1Char(' '));
            ASSERT_EQ(fields.size(), 2) << line.toStdString();
            const QUuid sessionId(fields[0]);
            ASSERT_FALSE(sessionId.isNull()) << line.toStdString();
            bool ok = false;
            const qint64 words = fields[1].toLongLong(&ok);
            ASSERT_TRUE(ok) << line.toStdString();
            printed.insert(sessionId, words);
            printedWords += words;
        }

        // A fresh process's view: the database opens and holds every printed row as printed.
        auto users = stats_kill_testing::typistSignedIn();
        auto accessor = stats_kill_testing::accessorOver(root.path(), users);
        const QList<DictationStatsRecord> rows = run(storedRows(accessor));
        QHash<QUuid, qint64> stored;
        qint64 storedWords = 0;
        double storedSeconds = 0;
        for (const DictationStatsRecord& row : rows) {
            ASSERT_TRUE(row.sessionId.has_value()) << "attempt " << attempt << ", seed " << seed;
            stored.insert(*row.sessionId, row.wordCount);
            storedWords += row.wordCount;
            storedSeconds += row.durationSeconds;
        }
        for (auto it = printed.cbegin(); it != printed.cend(); ++it) {
            const auto found = stored.constFind(it.key());
            ASSERT_NE(found, stored.cend())
                << it.key().toString().toStdString() << " lost, attempt " << attempt << ", seed " << seed;
            EXPECT_EQ(*found, it.value()) << it.key().toString().toStdString() << ", attempt " << attempt;
        }
        // At most the one row whose insert was under way when the process died is stored unprinted.
        EXPECT_LE(rows.size(), printed.size() + attempt + 1) << "attempt " << attempt << ", seed " << seed;

        DictationStatsTracker tracker(accessor, users);
        run(tracker.loadStats());
        EXPECT_EQ(tracker.lastLoadedUserId(), typist) << "attempt " << attempt << ", seed " << seed;
        EXPECT_EQ(tracker.totalWords(), storedWords) << "attempt " << attempt << ", seed " << seed;
        EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), storedSeconds) << "attempt " << attempt;
        EXPECT_GE(tracker.totalWords(), printedWords) << "attempt " << attempt << ", seed " << seed;
    }
    // The kills landed while rows were being written, not before the first one.
    EXPECT_GT(printed.size(), 20) << "seed " << seed;
}

} // namespace
} // namespace vorela
