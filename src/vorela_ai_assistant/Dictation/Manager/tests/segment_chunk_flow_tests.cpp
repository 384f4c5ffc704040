// The segments' way to speech to text: each saved as a chunk on the record and sent, a short one
// merged into the chunk before with only its own audio sent, the newest held back while
// stopping, and a chunk the disk cannot take still recorded (without a file) and sent from memory.
#include "Dictation/Manager/segment_chunk_flow_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

enum class Setup { running, chunkSaveFails, finished };

struct FlowCase
{
    const char* name;
    // Each segment's length in seconds, one after another.
    std::vector<double> lengths;
    // Stopping begins before the segment at this position (none: never).
    std::optional<std::size_t> stopsBefore;
    Setup setup;
    // The record's chunks (start, end) afterwards.
    std::vector<std::pair<double, double>> recorded;
    // The indexes sent to the service, and the one held back.
    std::vector<std::int64_t> sent;
    std::optional<std::int64_t> held;
};

class SegmentChunkFlowTest : public fdn::testing::FakeClockTest,
                             protected manager_testing::LiveSessionFixture,
                             public testing::WithParamInterface<FlowCase>
{
protected:
    void SetUp() override
    {
        makeLiveSession();
        flow = std::make_unique<SegmentChunkFlow>(sessionId, live, records, stt);
        flow->setLogger(log);
    }
    void TearDown() override { runUntilIdle(clock); }

    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    std::unique_ptr<SegmentChunkFlow> flow;
};

TEST_P(SegmentChunkFlowTest, SegmentsBecomeRecordedChunksSentOrHeld)
{
    const FlowCase& c = GetParam();
    if (c.setup == Setup::chunkSaveFails)
        audio->failChunks = true;
    if (c.setup == Setup::finished)
        live->markFinished();
    double start = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        if (c.stopsBefore && *c.stopsBefore == i)
            flow->beginStopping();
        runTask(flow->handleSegment(segmentAt(start, c.lengths[i])), clock);
        start += c.lengths[i];
    }
    runUntilIdle(clock);

    std::vector<std::pair<double, double>> recorded;
    for (const auto& chunk : live->record()->chunks) {
        recorded.emplace_back(chunk.startTime, chunk.endTime);
        // A chunk's file is named on the record exactly when it was written.
        EXPECT_EQ(chunk.audioFilePath.isEmpty(), c.setup == Setup::chunkSaveFails);
    }
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(storage->rows.at(sessionId).chunks.size(), live->record()->chunks.size());
    std::vector<std::int64_t> sent;
    for (const auto& chunk : stt->chunks) {
        sent.push_back(chunk.index);
        EXPECT_FALSE(chunk.pcmData.isEmpty());
        EXPECT_EQ(chunk.audioFilePath.has_value(), c.setup != Setup::chunkSaveFails);
    }
    EXPECT_EQ(sent, c.sent);
    const std::optional<DictationChunkInfo> held = flow->takeHeld();
    EXPECT_EQ(held ? std::optional<std::int64_t>(held->index) : std::nullopt, c.held);
    EXPECT_EQ(flow->sendCount(), c.sent.size());
}

INSTANTIATE_TEST_SUITE_P(
    Segments, SegmentChunkFlowTest,
    testing::Values(
        FlowCase{"EachLongSegmentIsAChunkSent",
                 {1.0, 2.0},
                 std::nullopt,
                 Setup::running,
                 {{0.0, 1.0}, {1.0, 3.0}},
                 {0, 1},
                 std::nullopt},
        FlowCase{
            "AShortFirstSegmentIsAChunkOfItsOwn", {0.2}, std::nullopt, Setup::running, {{0.0, 0.2}}, {0}, std::nullopt},
        FlowCase{"AShortSegmentMergesAndOnlyItsAudioIsSent",
                 {1.0, 0.25},
                 std::nullopt,
                 Setup::running,
                 {{0.0, 1.25}},
                 {0, 1},
                 std::nullopt},
        FlowCase{"WhileStoppingTheNewestIsHeldAndTheEarlierSent",
                 {1.0, 1.0, 1.0},
                 1,
                 Setup::running,
                 {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}},
                 {0, 1},
                 2},
        FlowCase{"ChunksTheDiskCannotTakeAreRecordedAndSentFromMemory",
                 {1.0, 2.0, 0.25},
                 std::nullopt,
                 Setup::chunkSaveFails,
                 {{0.0, 1.0}, {1.0, 3.0}, {3.0, 3.25}},
                 {0, 1, 2},
                 std::nullopt},
        FlowCase{"AfterTheFinishNothingIsRecordedOrSent", {1.0}, std::nullopt, Setup::finished, {}, {}, std::nullopt}),
    [](const testing::TestParamInfo<FlowCase>& each) { return std::string(each.param.name); });

TEST_F(SegmentChunkFlowTest, TheMergedChunkKeepsAllItsAudioAndTheTailIsSentAlone)
{
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    runTask(flow->handleSegment(segmentAt(1.0, 0.3)), clock);
    runUntilIdle(clock);
    ASSERT_EQ(stt->chunks.size(), 2U);
    EXPECT_EQ(stt->chunks[0].pcmData.size(), 100);
    EXPECT_EQ(stt->chunks[1].pcmData.size(), 30);
    EXPECT_EQ(audio->files.value(live->record()->chunks[0].audioFilePath).size(), 130);
    EXPECT_TRUE(log->first(QStringLiteral("Chunk saved but NOT sent to STT")));
    EXPECT_TRUE(
        log->first(QStringLiteral("Routing merged tail audio to STT (tail-only, no re-send of previous chunk)")));
}

// The disk fills between two chunks: what was written stays as it was, what follows is heard from
// memory, and a short segment after an unwritten chunk is no merge into an older file (its audio
// would land after words it came before).
TEST_F(SegmentChunkFlowTest, ADiskThatFillsMidwayKeepsTheWrittenChunksAndSendsTheRestFromMemory)
{
    stt->chunkText = QStringLiteral("heard");
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    audio->failChunks = true;
    runTask(flow->handleSegment(segmentAt(1.0, 1.0)), clock);
    runTask(flow->handleSegment(segmentAt(2.0, 0.3)), clock);
    runUntilIdle(clock);

    const DictationSession& record = *live->record();
    ASSERT_EQ(record.chunks.size(), 3);
    EXPECT_FALSE(record.chunks[0].audioFilePath.isEmpty());
    EXPECT_EQ(audio->files.value(record.chunks[0].audioFilePath).size(), 100);
    EXPECT_TRUE(record.chunks[1].audioFilePath.isEmpty());
    EXPECT_TRUE(record.chunks[2].audioFilePath.isEmpty());
    EXPECT_DOUBLE_EQ(record.chunks[2].startTime, 2.0);
    ASSERT_EQ(stt->chunks.size(), 3U);
    EXPECT_EQ(stt->chunks[2].pcmData.size(), 30);
    EXPECT_EQ(record.completedChunkTranscription(), QStringLiteral("heard heard heard"));
    EXPECT_TRUE(log->first(QStringLiteral("Not saved - sent from memory")));
}

// A merge the disk cannot take leaves the chunk's file and record as they were; the short segment
// is then a chunk of its own, heard from memory.
TEST_F(SegmentChunkFlowTest, AMergeTheDiskCannotTakeLeavesTheChunkAndSendsTheSegmentAlone)
{
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    audio->failChunks = true;
    runTask(flow->handleSegment(segmentAt(1.0, 0.3)), clock);
    runUntilIdle(clock);

    const DictationSession& record = *live->record();
    ASSERT_EQ(record.chunks.size(), 2);
    EXPECT_DOUBLE_EQ(record.chunks[0].endTime, 1.0);
    EXPECT_EQ(audio->files.value(record.chunks[0].audioFilePath).size(), 100);
    EXPECT_TRUE(record.chunks[1].audioFilePath.isEmpty());
    std::vector<std::int64_t> sent;
    for (const auto& chunk : stt->chunks)
        sent.push_back(chunk.index);
    EXPECT_EQ(sent, (std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(log->first(QStringLiteral("Chunk saved but NOT sent to STT")));
}

// The row refuses every write (a full database): the chunk is still sent, and what it was heard
// as stays on the record, completed, for the stop's own chunk text.
TEST_F(SegmentChunkFlowTest, ARowThatRefusesWritesStillSendsTheChunkAndKeepsItsTextCompleted)
{
    storage->failing[manager_testing::MemorySessionStorage::Operation::update] = true;
    stt->chunkText = QStringLiteral("hello");
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    runUntilIdle(clock);
    ASSERT_EQ(live->record()->chunks.size(), 1);
    EXPECT_EQ(live->record()->chunks[0].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::completed);
    EXPECT_EQ(live->record()->completedChunkTranscription(), QStringLiteral("hello"));
    EXPECT_TRUE(log->first(QStringLiteral("processChunk transcript not stored")));
}

TEST_F(SegmentChunkFlowTest, ASentChunksTranscriptLandsOnTheRecord)
{
    stt->chunkText = QStringLiteral("hello");
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    runUntilIdle(clock);
    ASSERT_EQ(live->record()->chunks.size(), 1);
    EXPECT_EQ(live->record()->chunks[0].transcriptionText, QStringLiteral("hello"));
    EXPECT_EQ(storage->rows.at(sessionId).chunks[0].transcriptionText, QStringLiteral("hello"));
}

// The tail is heard on its own; what it was heard as joins the chunk that holds its audio.
TEST_F(SegmentChunkFlowTest, ATailMergedIntoATranscribedChunkJoinsItsTextAndTheChunkStaysCompleted)
{
    stt->chunkText = QStringLiteral("open the");
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    runUntilIdle(clock);
    stt->chunkText = QStringLiteral("door");
    runTask(flow->handleSegment(segmentAt(1.0, 0.3)), clock);
    runUntilIdle(clock);

    ASSERT_EQ(stt->chunks.size(), 2U);
    for (const DictationSession& row : {*live->record(), storage->rows.at(sessionId)}) {
        ASSERT_EQ(row.chunks.size(), 1);
        EXPECT_EQ(row.chunks[0].transcriptionStatus, DictationSession::Chunk::TranscriptionStatus::completed);
        EXPECT_EQ(row.chunks[0].transcriptionText, QStringLiteral("open the door"));
        EXPECT_DOUBLE_EQ(row.chunks[0].endTime, 1.3);
    }
}

TEST_F(SegmentChunkFlowTest, CancelledSendsAreForgottenAndAHeldChunkStays)
{
    stt->holds[FakeSTTSessionService::Operation::processChunk] = fdn::OneShot<bool>();
    runTask(flow->handleSegment(segmentAt(0, 1.0)), clock);
    flow->beginStopping();
    runTask(flow->handleSegment(segmentAt(1.0, 1.0)), clock);
    flow->cancelSends();
    EXPECT_EQ(flow->sendCount(), 0U);
    stt->holds[FakeSTTSessionService::Operation::processChunk].resolve(true);
    runUntilIdle(clock);
    EXPECT_TRUE(flow->takeHeld());
}

} // namespace
} // namespace vorela
