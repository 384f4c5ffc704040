// The race for the final transcript: the delivery's answer, the held chunks sent as final after
// the sends under way (the processed one's outcome stored on the record), and the time-out or a
// cancelled stop that cancel the service.
#include "Dictation/Manager/final_transcript_race_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;
using record_testing::KeptSessionLog;
using Op = FakeSTTSessionService::Operation;
using ChunkStatus = DictationSession::Chunk::TranscriptionStatus;

class FinalTranscriptRaceTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    // Starts the race; `answer` is set once it ends.
    void start(HeldChunkSends held, std::stop_token stop = {})
    {
        race(std::move(held), stop);
        runUntilIdle(clock);
    }
    // The arguments live in the frame: a closure's captures would be gone at the first wait.
    QCoro::Task<void> race(HeldChunkSends held, std::stop_token stop)
    {
        const FinalTranscriptRace finalRace(service, log, clock);
        answer = co_await finalRace.run(std::move(held), 20, stop);
        ended = true;
    }

    static DictationChunkInfo chunk(std::int64_t index)
    {
        DictationChunkInfo info;
        info.index = index;
        return info;
    }

    std::shared_ptr<FakeSTTSessionService> service = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    std::optional<QString> answer;
    bool ended = false;
};

TEST_F(FinalTranscriptRaceTest, TheFinishAnswersUnlessItIsEmptyOrFailed)
{
    struct Case
    {
        const char* name;
        QString finalText;
        bool finishFails;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"text", QStringLiteral("hello world"), false, QStringLiteral("hello world")},
        {"empty", QString(), false, std::nullopt},
        {"failed", QStringLiteral("lost"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<FakeSTTSessionService>();
        log = std::make_shared<KeptSessionLog>();
        ended = false;
        service->finalText = c.finalText;
        if (c.finishFails)
            service->failures[Op::finish] = std::make_exception_ptr(std::runtime_error("closed"));
        start({});
        ASSERT_TRUE(ended);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(service->calls(Op::cancel), 0);
        EXPECT_EQ(
            log->first(QStringLiteral("sttSessionService.finish() threw - proceeding with empty text")).has_value(),
            c.finishFails);
    }
}

TEST_F(FinalTranscriptRaceTest, TheHeldChunksGoAsFinalOnlyAfterTheSendsUnderWay)
{
    service->finalText = QStringLiteral("done");
    const fdn::OneShot<bool> sendEnds;
    HeldChunkSends held;
    held.chunkSends.push_back(
        fdn::spawn(fdn::mainExecutor(), [sendEnds]() -> QCoro::Task<void> { co_await sendEnds.wait(); }));
    held.finalChunk = chunk(4);
    held.finalTransportChunk = chunk(9);
    start(std::move(held));
    EXPECT_FALSE(ended);
    EXPECT_EQ(service->calls(Op::processFinalChunk), 0);

    sendEnds.resolve(true);
    runUntilIdle(clock);
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, QStringLiteral("done"));
    EXPECT_EQ(service->calls(Op::processFinalTransportChunk), 1);
    EXPECT_EQ(service->calls(Op::processFinalChunk), 1);
    EXPECT_TRUE(log->first(QStringLiteral("processFinalChunk sent inline (isFinal=true)")));
    EXPECT_TRUE(log->first(QStringLiteral("processFinalTransportChunk sent inline (isFinal=true)")));
}

class FinalChunkRecordTest : public FinalTranscriptRaceTest, public manager_testing::LiveSessionFixture
{
protected:
    FinalChunkRecordTest() : LiveSessionFixture(true) {}

    // The record's one chunk, stored as a pending chunk, held back as the final one.
    HeldChunkSends heldChunk()
    {
        DictationSession::Chunk stored;
        stored.id = QUuid::createUuid();
        stored.index = 0;
        live->record() = live->record()->appendingChunk(stored);
        storage->rows[sessionId] = *live->record();
        HeldChunkSends held;
        held.finalChunk = chunk(0);
        held.finalChunk->chunkId = stored.id;
        held.record = live;
        return held;
    }
};

// The final chunk's outcome reaches the row like every earlier chunk's: a session whose one
// chunk went as final no longer ends with that chunk pending.
TEST_F(FinalChunkRecordTest, TheFinalChunksTextOrFailureIsStoredOnTheRecord)
{
    struct Case
    {
        const char* name;
        bool sendFails;
        ChunkStatus status;
        std::optional<QString> text;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"answered", false, ChunkStatus::completed, QStringLiteral("last words"), std::nullopt},
        {"failed", true, ChunkStatus::failed, std::nullopt, QStringLiteral("socket closed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLiveSession();
        service = std::make_shared<FakeSTTSessionService>();
        service->chunkText = QStringLiteral("last words");
        service->finalText = QStringLiteral("all the words");
        if (c.sendFails)
            service->failures[Op::processFinalChunk] = std::make_exception_ptr(std::runtime_error("socket closed"));
        ended = false;
        start(heldChunk());
        ASSERT_TRUE(ended);
        EXPECT_EQ(answer, QStringLiteral("all the words"));
        for (const DictationSession& session : {*live->record(), storage->rows.at(sessionId)}) {
            ASSERT_EQ(session.chunks.size(), 1);
            EXPECT_EQ(session.chunks[0].transcriptionStatus, c.status);
            EXPECT_EQ(session.chunks[0].transcriptionText, c.text);
            EXPECT_EQ(session.chunks[0].transcriptionErrorMessage, c.error);
        }
    }
}

// Neither a record that has gone nor a store that fails holds up or fails the final transcript.
TEST_F(FinalChunkRecordTest, AGoneRecordOrAFailingStoreStillGivesTheTranscript)
{
    service->finalText = QStringLiteral("all the words");
    HeldChunkSends gone = heldChunk();
    gone.record.reset();
    start(std::move(gone));
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, QStringLiteral("all the words"));
    EXPECT_EQ(storage->rows.at(sessionId).chunks[0].transcriptionStatus, ChunkStatus::pending);

    ended = false;
    storage->failing[manager_testing::MemorySessionStorage::Operation::update] = true;
    start(heldChunk());
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer, QStringLiteral("all the words"));
    const auto unstored = FinalTranscriptRaceTest::log->first(
        QStringLiteral("Final chunk outcome could not be stored"));
    ASSERT_TRUE(unstored);
    EXPECT_EQ(unstored->metadata.value(QStringLiteral("index")), QStringLiteral("0"));
}

TEST_F(FinalTranscriptRaceTest, AFinishThatNeverAnswersLosesAtTheTimeOutAndTheServiceIsCancelled)
{
    service->holds[Op::finish] = fdn::OneShot<bool>();
    service->finalText = QStringLiteral("too late");
    start({});
    clock.advance(19s);
    runUntilIdle(clock);
    EXPECT_FALSE(ended);
    clock.advance(1s);
    runUntilIdle(clock);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(answer);
    EXPECT_EQ(service->finishTimeouts, std::vector<std::int64_t>{20000});
    EXPECT_EQ(service->calls(Op::cancel), 1);
    EXPECT_TRUE(log->first(QStringLiteral("STT timed out - attempting offline fallback")));
}

TEST_F(FinalTranscriptRaceTest, ACancelledStopEndsTheRaceAtOnceWithoutAText)
{
    service->holds[Op::finish] = fdn::OneShot<bool>();
    std::stop_source stop;
    start({}, stop.get_token());
    EXPECT_FALSE(ended);
    stop.request_stop();
    runUntilIdle(clock);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(answer);
    EXPECT_EQ(service->calls(Op::cancel), 1);
}

} // namespace
} // namespace vorela
