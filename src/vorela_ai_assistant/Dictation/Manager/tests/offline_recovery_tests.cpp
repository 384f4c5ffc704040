// The on-device recovery: the chunks it hands over, its budget, and a recovery that outlasts the
// budget being abandoned.
#include "Dictation/Manager/offline_recovery_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;
using record_testing::KeptSessionLog;
using Op = FakeSTTSessionService::Operation;

DictationSession::Chunk storedChunk(qint64 index, double start, double end)
{
    DictationSession::Chunk chunk;
    chunk.id = QUuid::createUuid();
    chunk.index = index;
    chunk.audioFilePath = QStringLiteral("sessions/s/chunk_%1.wav").arg(index);
    chunk.startTime = start;
    chunk.endTime = end;
    return chunk;
}

TEST(OfflineRecoveryBudgetTest, TheBudgetIsOneAndAHalfTimesTheLastEndWithinEightAndThirtySeconds)
{
    const std::vector<std::pair<std::optional<double>, double>> cases{{std::nullopt, 8}, {0.0, 8},   {4.0, 8},
                                                                      {10.0, 15},        {20.0, 30}, {100.0, 30}};
    for (const auto& [lastEnd, expected] : cases)
        EXPECT_DOUBLE_EQ(OfflineRecovery::budget(lastEnd), expected) << lastEnd.value_or(-1);
}

TEST(OfflineRecoveryChunksTest, ChunksGoInIndexOrderWithTheSessionsAudioFormat)
{
    const QList<DictationSession::Chunk> stored{storedChunk(2, 2, 3), storedChunk(0, 0, 1), storedChunk(1, 1, 2)};
    const std::vector<DictationChunkInfo> infos = OfflineRecovery::chunkInfos(stored, 16000, 1);
    ASSERT_EQ(infos.size(), 3U);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].index, static_cast<std::int64_t>(i));
        EXPECT_DOUBLE_EQ(infos[i].sampleRate, 16000);
        EXPECT_EQ(infos[i].channels, 1);
        EXPECT_DOUBLE_EQ(infos[i].startTime, static_cast<double>(i));
    }
    EXPECT_EQ(infos[2].chunkId, stored[0].id);
    EXPECT_EQ(infos[2].audioFilePath, stored[0].audioFilePath);
}

TEST(OfflineRecoveryChunksTest, AChunkWithoutAFileIsLeftOutAndTheOthersStay)
{
    DictationSession::Chunk unsaved = storedChunk(1, 1, 2);
    unsaved.audioFilePath.clear();
    const QList<DictationSession::Chunk> stored{storedChunk(0, 0, 1), unsaved, storedChunk(2, 2, 3)};
    const std::vector<DictationChunkInfo> infos = OfflineRecovery::chunkInfos(stored, 16000, 1);
    ASSERT_EQ(infos.size(), 2U);
    EXPECT_EQ(infos[0].index, 0);
    EXPECT_EQ(infos[1].index, 2);
    EXPECT_TRUE(OfflineRecovery::chunkInfos({unsaved}, 16000, 1).empty());
}

TEST(OfflineRecoveryChunksTest, TheRecordingIsWrittenForTheReplayAndRemovedWithItsFile)
{
    RecordSessionResult recording;
    recording.audioData = QByteArray("RIFF....WAVEfmt ") + QByteArray(64, '\x01');
    recording.duration = 3.5;
    recording.sampleRate = 16000;
    recording.channels = 1;
    QString path;
    {
        QTemporaryFile file;
        const std::optional<DictationChunkInfo> info = OfflineRecovery::recordingInfo(recording, file);
        ASSERT_TRUE(info.has_value());
        ASSERT_TRUE(info->audioFilePath.has_value());
        path = *info->audioFilePath;
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), recording.audioData);
        EXPECT_DOUBLE_EQ(info->startTime, 0);
        EXPECT_DOUBLE_EQ(info->endTime, 3.5);
        EXPECT_DOUBLE_EQ(info->sampleRate, 16000);
        EXPECT_EQ(info->channels, 1);
    }
    EXPECT_FALSE(QFile::exists(path));

    QTemporaryFile unused;
    EXPECT_FALSE(OfflineRecovery::recordingInfo(RecordSessionResult(), unused).has_value());
}

class OfflineRecoveryTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    void start(std::vector<DictationChunkInfo> infos)
    {
        recover(std::move(infos));
        runUntilIdle(clock);
    }
    // The arguments live in the frame: a closure's captures would be gone at the first wait.
    QCoro::Task<void> recover(std::vector<DictationChunkInfo> infos)
    {
        const OfflineRecovery recovery(service, log, clock);
        const OfflineRecovery::Outcome outcome = co_await recovery.run(std::move(infos), {});
        answer = outcome.text;
        outOfTime = outcome.outOfTime;
        ended = true;
    }

    std::shared_ptr<FakeSTTSessionService> service = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    std::optional<QString> answer;
    bool outOfTime = false;
    bool ended = false;
};

TEST_F(OfflineRecoveryTest, TheRecoveredTextIsHandedBackAndLogged)
{
    service->offlineText = QStringLiteral("recovered words");
    start(OfflineRecovery::chunkInfos({storedChunk(0, 0, 2)}, 16000, 1));
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, QStringLiteral("recovered words"));
    EXPECT_FALSE(outOfTime);
    ASSERT_EQ(service->offlineRecoveries.size(), 1U);
    EXPECT_EQ(service->offlineRecoveries[0].size(), 1U);
    const auto result = log->first(QStringLiteral("Offline fallback result"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->metadata.value(QStringLiteral("textLength")), QStringLiteral("15"));
}

TEST_F(OfflineRecoveryTest, ARecoveryThatOutlastsTheBudgetIsAbandonedAtItsEnd)
{
    service->holds[Op::recoverOffline] = fdn::OneShot<bool>();
    service->offlineText = QStringLiteral("too late");
    // A last chunk ending at 10 s gives a budget of 15 s.
    start(OfflineRecovery::chunkInfos({storedChunk(0, 0, 10)}, 16000, 1));
    clock.advance(14s);
    runUntilIdle(clock);
    EXPECT_FALSE(ended);
    clock.advance(1s);
    runUntilIdle(clock);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(outOfTime);
    const auto timedOut = log->first(QStringLiteral("Offline fallback timed out - abandoning"));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->metadata.value(QStringLiteral("budget")), QStringLiteral("15.0s"));
    service->holds[Op::recoverOffline].resolve(true);
}

} // namespace
} // namespace vorela
