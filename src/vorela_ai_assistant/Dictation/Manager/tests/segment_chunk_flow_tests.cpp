// The segments' way to speech to text: each saved as a chunk on the record and sent, a short one
// merged into the chunk before with only its own audio sent, the newest held back while
// stopping, and a chunk that cannot be saved handed back as the session's failure.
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
    bool failed;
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
    bool failed = false;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        if (c.stopsBefore && *c.stopsBefore == i)
            flow->beginStopping();
        const std::optional<DictationSessionError> failure = runTask(
            flow->handleSegment(segmentAt(start, c.lengths[i])), clock);
        if (failure) {
            failed = true;
            EXPECT_EQ(failure->errorCase(), DictationSessionError::Case::storageFailed);
        }
        start += c.lengths[i];
    }
    runUntilIdle(clock);

    EXPECT_EQ(failed, c.failed);
    std::vector<std::pair<double, double>> recorded;
    for (const auto& chunk : live->record()->chunks)
        recorded.emplace_back(chunk.startTime, chunk.endTime);
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(storage->rows.at(sessionId).chunks.size(), live->record()->chunks.size());
    std::vector<std::int64_t> sent;
    for (const auto& chunk : stt->chunks)
        sent.push_back(chunk.index);
    EXPECT_EQ(sent, c.sent);
    const std::optional<DictationChunkInfo> held = flow->takeHeld();
    EXPECT_EQ(held ? std::optional<std::int64_t>(held->index) : std::nullopt, c.held);
    EXPECT_EQ(flow->sendCount(), c.sent.size());
}

INSTANTIATE_TEST_SUITE_P(Segments, SegmentChunkFlowTest,
                         testing::Values(FlowCase{"EachLongSegmentIsAChunkSent",
                                                  {1.0, 2.0},
                                                  std::nullopt,
                                                  Setup::running,
                                                  {{0.0, 1.0}, {1.0, 3.0}},
                                                  {0, 1},
                                                  std::nullopt,
                                                  false},
                                         FlowCase{"AShortFirstSegmentIsAChunkOfItsOwn",
                                                  {0.2},
                                                  std::nullopt,
                                                  Setup::running,
                                                  {{0.0, 0.2}},
                                                  {0},
                                                  std::nullopt,
                                                  false},
                                         FlowCase{"AShortSegmentMergesAndOnlyItsAudioIsSent",
                                                  {1.0, 0.25},
                                                  std::nullopt,
                                                  Setup::running,
                                                  {{0.0, 1.25}},
                                                  {0, 1},
                                                  std::nullopt,
                                                  false},
                                         FlowCase{"WhileStoppingTheNewestIsHeldAndTheEarlierSent",
                                                  {1.0, 1.0, 1.0},
                                                  1,
                                                  Setup::running,
                                                  {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}},
                                                  {0, 1},
                                                  2,
                                                  false},
                                         FlowCase{"AChunkThatCannotBeSavedFailsTheSession",
                                                  {1.0},
                                                  std::nullopt,
                                                  Setup::chunkSaveFails,
                                                  {},
                                                  {},
                                                  std::nullopt,
                                                  true},
                                         FlowCase{"AfterTheFinishNothingIsRecordedOrSent",
                                                  {1.0},
                                                  std::nullopt,
                                                  Setup::finished,
                                                  {},
                                                  {},
                                                  std::nullopt,
                                                  false}),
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
