#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"

#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/EditOutbox/tests/killed_outbox_dictionary.h"
#include "Dictation/Learning/EditOutbox/tests/outbox_test_support.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/until_killed.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// How often each word is in the dictionary the killed program writes.
std::map<QString, int> dictionaryWords(const QString& folder)
{
    const auto database = fdn::testing::runTask(testing::openDictionary(folder), {std::chrono::seconds(20), false});
    DictationDictionaryStorage storage(database);
    std::map<QString, int> counts;
    for (const DictionaryEntryRecord& entry :
         fdn::testing::runTask(storage.loadEntries(), {std::chrono::seconds(20), false}))
        ++counts[entry.word];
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
    // A kill lands between a job's word and its removal only now and then: past the first 25, the
    // program is killed again until one has (at most 200 in all).
    constexpr int leastKills = 25;
    constexpr int mostKills = 200;
    // Jobs found with their word stored but not yet removed, and how often each had been accepted.
    std::map<QString, int> learnedWhileStored;
    int kills = 0;
    for (; kills < leastKills || (learnedWhileStored.empty() && kills < mostKills); ++kills) {
        const int attempt = kills;
        const fdn::testing::KilledRun queueing = fdn::testing::killAfter(
            QStringLiteral(VORELA_OUTBOX_UNTIL_KILLED), {folder}, std::chrono::milliseconds(pause(random)));
        ASSERT_TRUE(queueing.failure.isEmpty())
            << queueing.failure.toStdString() << ", attempt " << attempt << ", seed " << seed;

        int corrupt = -1;
        const auto entries = EditAnalysisStore(database).load(&corrupt);
        EXPECT_EQ(corrupt, 0) << "attempt " << attempt << ", seed " << seed;
        std::set<QString> stored;
        for (const auto& entry : entries)
            stored.insert(entry.job.captureId);
        const auto accepted = acceptedCounts(folder);
        // A job whose word is stored keeps its answer until it goes: it is never sent again.
        const auto words = dictionaryWords(folder);
        for (const auto& entry : entries) {
            const QString& id = entry.job.captureId;
            if (!words.contains(testing::learnedWordFor(id)))
                continue;
            EXPECT_EQ(entry.state, EditAnalysisOutboxEntry::DeliveryState::answered)
                << id.toStdString() << ", attempt " << attempt << ", seed " << seed;
            learnedWhileStored.try_emplace(id, accepted.at(id));
        }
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
    testing::SignedInAccount account{QStringLiteral("alice")};
    auto poster = std::make_shared<testing::ScriptedPoster>();
    for (const auto& entry : EditAnalysisStore(database).load())
        poster->byCapture[entry.job.captureId] = {
            {EditAnalysisPostResult::Kind::accepted, testing::answerFor(entry.job.captureId), {}}};
    DurableEditAnalysisOutbox::Options options;
    options.rootFolder = folder + QStringLiteral("/accounts");
    options.legacyFile = folder + QStringLiteral("/edit-analysis-outbox.jsonl");
    options.clock = &clock;
    auto outbox = DurableEditAnalysisOutbox::create(options, account.provider(), poster,
                                                    std::make_shared<testing::RecordingObservability>());
    outbox->setResponseHandler(testing::learningHandler(
        fdn::testing::runTask(testing::openDictionary(folder), {std::chrono::seconds(20), false})));
    clock.advance(std::chrono::hours(2));
    fdn::testing::runTask(outbox->drain(), {std::chrono::seconds(20), false, &clock});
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
    // Some kills came between a job's words and its removal.
    EXPECT_FALSE(learnedWhileStored.empty()) << kills << " kills, seed " << seed;
    // Jobs whose word was stored before their removal were not sent again.
    for (const auto& [id, count] : learnedWhileStored) {
        EXPECT_EQ(accepted.at(id), count) << id.toStdString() << ", seed " << seed;
        EXPECT_EQ(std::count(poster->posted.begin(), poster->posted.end(), id), 0) << id.toStdString();
    }
    // Every job's word is in the dictionary once, and no other word is.
    const auto words = dictionaryWords(folder);
    for (const QString& id : queued)
        EXPECT_EQ(words.contains(testing::learnedWordFor(id)) ? words.at(testing::learnedWordFor(id)) : 0, 1)
            << id.toStdString() << ", seed " << seed;
    EXPECT_EQ(words.size(), delivered.size()) << "seed " << seed;
}

} // namespace
} // namespace vorela
