// The streams a running dictation follows: segments become chunks, transport chunks are sent in
// order (the newest held while stopping), voice activity is relayed, a chunk the disk cannot take
// ends nothing, and nothing is handled once the owner is gone or the follows are cancelled.
#include "Dictation/Manager/session_stream_routing_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/tests/manager_test_support.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::drain;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Job = ManagerTasks::Job;
using manager_testing::ManagerTest;

class SessionStreamRoutingTest : public fdn::testing::FakeClockTest, protected manager_testing::LiveSessionFixture
{
protected:
    void SetUp() override
    {
        makeLiveSession();
        chunks = std::make_unique<SegmentChunkFlow>(sessionId, live, records, stt);
        routing = std::make_unique<SessionStreamRouting>(
            sessionId, SessionStreamRouting::Targets{*chunks, transport, states, tasks});
        routing->setLogger(log);
    }
    void TearDown() override
    {
        tasks.cancelAll();
        runUntilIdle(clock);
    }

    void start(bool withVadActivity = true)
    {
        SessionStreamRouting::Sources sources{std::move(segments.stream), std::move(transportChunks.stream), {}};
        if (withVadActivity)
            sources.vadActivity = std::move(vadActivity.stream);
        routing->start(owner, std::move(sources));
    }

    std::vector<std::int64_t> sentTransportIndexes() const
    {
        std::vector<std::int64_t> indexes;
        for (const auto& sent : stt->transportChunks)
            indexes.push_back(sent.index);
        return indexes;
    }

    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    std::unique_ptr<SegmentChunkFlow> chunks;
    TransportChunkSender transport{stt};
    ManagerStateChannel states;
    ManagerTasks tasks;
    std::unique_ptr<SessionStreamRouting> routing;
    std::shared_ptr<int> owner = std::make_shared<int>(0);

    fdn::StreamPair<AudioSegment> segments = fdn::makeStream<AudioSegment>();
    fdn::StreamPair<AudioSegment> transportChunks = fdn::makeStream<AudioSegment>();
    fdn::StreamPair<VadActivityEvent> vadActivity = fdn::makeStream<VadActivityEvent>();
};

TEST_F(SessionStreamRoutingTest, TheRecordingAsCapturedReachesTheServiceWhileTheOwnerLives)
{
    std::vector<DictationChunkInfo> heard;
    SessionStreamRouting hearing(
        sessionId,
        SessionStreamRouting::Targets{*chunks, transport, states, tasks,
                                      [&heard](const DictationChunkInfo& piece) { heard.push_back(piece); }});
    auto captured = fdn::makeStream<RecordChunkResult>();
    SessionStreamRouting::Sources sources{std::move(segments.stream), std::move(transportChunks.stream), {}};
    sources.liveAudio = std::move(captured.stream);
    sources.sampleRate = 16000;
    sources.channels = 1;
    auto holder = std::make_shared<int>(0);
    hearing.start(holder, std::move(sources));
    RecordChunkResult first;
    first.pcmData = QByteArray("\x01\x00\x02\x00", 4);
    first.startTime = 0;
    first.endTime = 0.1;
    RecordChunkResult second = first;
    second.startTime = 0.1;
    second.endTime = 0.2;
    captured.continuation.yield(first);
    captured.continuation.yield(second);
    runUntilIdle(clock);
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].pcmData, first.pcmData);
    EXPECT_EQ(heard[1].startTime, 0.1);
    EXPECT_EQ(heard[1].endTime, 0.2);
    EXPECT_EQ(heard[1].sampleRate, 16000);
    EXPECT_EQ(heard[1].channels, 1);
    EXPECT_EQ(heard[1].sessionId, sessionId);
    EXPECT_TRUE(tasks.isRunning(Job::liveAudioRelay));

    holder.reset();
    captured.continuation.yield(second);
    runUntilIdle(clock);
    EXPECT_EQ(heard.size(), 2U) << "nothing is heard once the owner is gone";
    hearing.cancel();
    EXPECT_FALSE(tasks.isRunning(Job::liveAudioRelay));
}

TEST_F(SessionStreamRoutingTest, EveryItemReachesItsPartBeforeTheDrainEnds)
{
    start();
    segments.continuation.yield(segmentAt(0, 1.0));
    segments.continuation.yield(segmentAt(1.0, 2.0));
    transportChunks.continuation.yield(segmentAt(0, 0.1));
    transportChunks.continuation.yield(segmentAt(0.1, 0.1));
    vadActivity.continuation.yield(VadActivityEvent::speechStarted);
    vadActivity.continuation.yield(VadActivityEvent::speechEnded);
    segments.continuation.finish();
    transportChunks.continuation.finish();
    runTask(routing->drain(), clock);

    EXPECT_EQ(live->record()->chunks.size(), 2U);
    EXPECT_EQ(stt->chunks.size(), 2U);
    EXPECT_EQ(sentTransportIndexes(), (std::vector<std::int64_t>{0, 1}));
    for (const auto& sent : stt->transportChunks)
        EXPECT_EQ(sent.sessionId, sessionId);
    EXPECT_EQ(runTask(drain(states.takeVadActivity()), clock),
              (std::vector<VadActivityEvent>{VadActivityEvent::speechStarted, VadActivityEvent::speechEnded}));
    for (const Job job : {Job::segmentConsumer, Job::transportConsumer, Job::vadRelay})
        EXPECT_FALSE(tasks.isRunning(job));
    const auto exited = log->first(QStringLiteral("segmentConsumer exited"));
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->metadata.value(QStringLiteral("reason")), QStringLiteral("stream_finished"));
    EXPECT_EQ(exited->metadata.value(QStringLiteral("sawFirstSegment")), QStringLiteral("true"));
    EXPECT_TRUE(log->first(QStringLiteral("segmentConsumer first segment received")));
}

TEST_F(SessionStreamRoutingTest, WhileStoppingTheNewestTransportChunkIsHeldBack)
{
    start();
    chunks->beginStopping();
    transportChunks.continuation.yield(segmentAt(0, 0.1));
    transportChunks.continuation.yield(segmentAt(0.1, 0.1));
    runUntilIdle(clock);
    EXPECT_EQ(sentTransportIndexes(), std::vector<std::int64_t>{0});
    const std::optional<DictationChunkInfo> held = transport.takeHeld();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->index, 1);
}

TEST_F(SessionStreamRoutingTest, AChunkTheDiskCannotTakeIsSentAndTheFollowGoesOn)
{
    audio->failChunks = true;
    start();
    segments.continuation.yield(segmentAt(0, 1.0));
    runUntilIdle(clock);
    audio->failChunks = false;
    segments.continuation.yield(segmentAt(1.0, 1.0));
    segments.continuation.finish();
    transportChunks.continuation.finish();
    runTask(routing->drain(), clock);
    ASSERT_EQ(live->record()->chunks.size(), 2);
    EXPECT_TRUE(live->record()->chunks[0].audioFilePath.isEmpty());
    EXPECT_FALSE(live->record()->chunks[1].audioFilePath.isEmpty());
    EXPECT_EQ(stt->chunks.size(), 2U);
    EXPECT_FALSE(live->isFinished());
}

TEST_F(SessionStreamRoutingTest, WithoutAServiceThereIsNoRelayAndTheDrainStillEndsTheActivityStream)
{
    start(false);
    EXPECT_FALSE(tasks.isRunning(Job::vadRelay));
    segments.continuation.finish();
    transportChunks.continuation.finish();
    runTask(routing->drain(), clock);
    EXPECT_TRUE(runTask(drain(states.takeVadActivity()), clock).empty());
}

TEST_F(SessionStreamRoutingTest, TheRelayEndsTheActivityStreamWhenItsSourceEnds)
{
    start();
    vadActivity.continuation.yield(VadActivityEvent::speechStarted);
    vadActivity.continuation.finish();
    runUntilIdle(clock);
    EXPECT_EQ(runTask(drain(states.takeVadActivity()), clock),
              std::vector<VadActivityEvent>{VadActivityEvent::speechStarted});
}

enum class Ending { ownerGone, cancelled };

class SessionStreamRoutingEndTest : public SessionStreamRoutingTest, public testing::WithParamInterface<Ending>
{
};

TEST_P(SessionStreamRoutingEndTest, NothingIsHandledAfterTheEnd)
{
    start();
    runUntilIdle(clock);
    if (GetParam() == Ending::ownerGone)
        owner.reset();
    else
        routing->cancel();
    segments.continuation.yield(segmentAt(0, 1.0));
    transportChunks.continuation.yield(segmentAt(0, 0.1));
    vadActivity.continuation.yield(VadActivityEvent::speechStarted);
    runUntilIdle(clock);

    EXPECT_TRUE(live->record()->chunks.isEmpty());
    EXPECT_TRUE(stt->chunks.empty());
    EXPECT_TRUE(stt->transportChunks.empty());
    // A cancel ends the activity stream at once; a gone owner leaves that to its own teardown.
    if (GetParam() == Ending::cancelled) {
        EXPECT_TRUE(runTask(drain(states.takeVadActivity()), clock).empty());
        for (const Job job : {Job::segmentConsumer, Job::transportConsumer, Job::vadRelay})
            EXPECT_FALSE(tasks.isRunning(job));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionStreamRoutingEndTest, testing::Values(Ending::ownerGone, Ending::cancelled),
                         [](const testing::TestParamInfo<Ending>& each) {
    return each.param == Ending::ownerGone ? std::string("OwnerGone") : std::string("Cancelled");
});

// Speech with no pause closes no segment: the audio reaches the disk only as captured, a second
// at a time while the key is held, and goes once the finished row holds the dictation.
TEST_F(ManagerTest, UnbrokenSpeechReachesTheDiskASecondAtATimeAndGoesOnceTheRowHoldsIt)
{
    detector->answer = [](const std::vector<float>&) {
        VADKit::VADProcessResult result;
        result.state = VADKit::VADState::speech;
        return result;
    };
    stt->finalText = QStringLiteral("kept");
    make();
    start();
    feed(25);

    // 2.5 s fed, no segment closed: two whole seconds are on disk, in the order captured.
    const QByteArray fed = [] {
        QByteArray pcm;
        for (int i = 0; i < 25; ++i)
            pcm += record_testing::chunkAt(i).pcmData;
        return pcm;
    }();
    ASSERT_TRUE(storage->rows.count(sessionId));
    EXPECT_TRUE(storage->rows.at(sessionId).chunks.isEmpty());
    ASSERT_EQ(audio->captured.count(sessionId), 1u);
    const std::vector<QByteArray>& appends = audio->captured.at(sessionId);
    ASSERT_EQ(appends.size(), 2u);
    EXPECT_EQ(appends[0].size(), 32000);
    EXPECT_EQ(appends[0] + appends[1], fed.left(64000));

    const StopRecordingResult result = stop();
    runUntilIdle(clock);
    EXPECT_EQ(result.transcriptionText, QStringLiteral("kept"));
    EXPECT_EQ(storage->rows.at(sessionId).status, DictationSession::Status::succeeded);
    EXPECT_EQ(audio->captured.count(sessionId), 0u);
}

// A write that fails is not the dictation's end: it is logged once and no later audio is written
// after the gap.
TEST_F(ManagerTest, ACapturedWriteThatFailsIsLoggedOnceAndEndsTheWritesNotTheDictation)
{
    audio->failCaptured = true;
    stt->finalText = QStringLiteral("still heard");
    make();
    const qsizetype from = manager_testing::capturedProcessLog()->lines().size();
    start();
    feed(35);

    EXPECT_EQ(audio->capturedAppendCalls, 1);
    EXPECT_EQ(processLogSince(from).filter(QStringLiteral("Failed to keep the recording as captured: ")).size(), 1);
    EXPECT_EQ(stop().transcriptionText, QStringLiteral("still heard"));
}

} // namespace
} // namespace vorela
