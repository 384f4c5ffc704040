#include "DictionaryLearning/EditOutbox/edit_analysis_store.h"

#include "DictionaryLearning/EditOutbox/edit_analysis_outbox.h"
#include "DictionaryLearning/EditOutbox/tests/outbox_test_support.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <set>

namespace vorela {
namespace {

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

std::map<QString, int> acceptedCounts(const QString& folder)
{
    std::map<QString, int> counts;
    for (const QString& line : linesOf(folder + QStringLiteral("/server.log")))
        ++counts[line.mid(3)];
    return counts;
}

TEST(KilledEditAnalysisOutbox, NothingStoredIsLostAndOnlyAnUnrecordedAcceptIsRepeated)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path();
    const QString database = folder + QStringLiteral("/accounts/") + *sha256HexDigest(QStringLiteral("alice"))
        + QStringLiteral("/edit-analysis-outbox.sqlite");
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(5, 300);
    constexpr int kills = 25;
    for (int attempt = 0; attempt < kills; ++attempt) {
        QProcess queueing;
        queueing.start(QStringLiteral(VORELA_OUTBOX_UNTIL_KILLED), {folder});
        ASSERT_TRUE(queueing.waitForStarted(10000));
        ASSERT_TRUE(queueing.waitForReadyRead(10000));
        ASSERT_EQ(queueing.readLine().trimmed(), QByteArray("ready"));
        QThread::msleep(static_cast<unsigned long>(pause(random)));
        ASSERT_EQ(queueing.state(), QProcess::Running) << "attempt " << attempt << ", seed " << seed;
        ::kill(static_cast<pid_t>(queueing.processId()), SIGKILL);
        ASSERT_TRUE(queueing.waitForFinished(10000));

        int corrupt = -1;
        const auto entries = EditAnalysisStore(database).load(&corrupt);
        EXPECT_EQ(corrupt, 0) << "attempt " << attempt << ", seed " << seed;
        std::set<QString> stored;
        for (const auto& entry : entries)
            stored.insert(entry.job.captureId);
        const auto accepted = acceptedCounts(folder);
        // Every job reported stored is still stored or was accepted.
        for (const QString& id : linesOf(folder + QStringLiteral("/queued.log")))
            EXPECT_TRUE(stored.contains(id) || accepted.contains(id)) << id.toStdString() << ", seed " << seed;
        // Accepted yet still stored: only the job whose removal the kill cut off.
        int acceptedAndStored = 0;
        for (const auto& id : stored)
            acceptedAndStored += accepted.contains(id) ? 1 : 0;
        EXPECT_LE(acceptedAndStored, 1) << "attempt " << attempt << ", seed " << seed;
    }

    // A last run in this process delivers whatever is left (retries included once due).
    fdn::FakeClock clock(QDateTime::currentDateTimeUtc());
    fdn::ScopedDefaultClock useClock(clock);
    testing::SignedInAccount account{QStringLiteral("alice")};
    auto poster = std::make_shared<testing::ScriptedPoster>();
    DurableEditAnalysisOutbox::Options options;
    options.rootFolder = folder + QStringLiteral("/accounts");
    options.legacyFile = folder + QStringLiteral("/edit-analysis-outbox.jsonl");
    options.clock = &clock;
    auto outbox = DurableEditAnalysisOutbox::create(options, account.provider(), poster,
                                                    std::make_shared<testing::RecordingObservability>());
    clock.advance(std::chrono::hours(2));
    fdn::testing::runTask(outbox->drain(), {std::chrono::seconds(20), false});
    EXPECT_TRUE(outbox->entries(database).empty());

    const auto accepted = acceptedCounts(folder);
    std::set<QString> delivered;
    for (const auto& [id, count] : accepted)
        delivered.insert(id);
    delivered.insert(poster->posted.begin(), poster->posted.end());
    const QStringList queued = linesOf(folder + QStringLiteral("/queued.log"));
    ASSERT_GT(queued.size(), kills);
    for (const QString& id : queued)
        EXPECT_TRUE(delivered.contains(id)) << id.toStdString() << ", seed " << seed;
    // Repeats happen only for an accept cut off by a kill: at most one per kill, same capture id.
    int repeats = 0;
    for (const auto& [id, count] : accepted)
        repeats += count - 1;
    for (const auto& id : poster->posted)
        repeats += accepted.contains(id) ? 1 : 0;
    EXPECT_LE(repeats, kills) << "seed " << seed;
}

} // namespace
} // namespace vorela
