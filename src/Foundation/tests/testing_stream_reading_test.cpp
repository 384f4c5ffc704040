// A test's reads of a stream: a drain waits for the end and gets every value in order, a handed
// over stream is kept by the drain, a take stops at its count or the end and leaves the rest (a
// handed over stream goes with it), a collection reads in the background until the stream ends
// or its last copy goes.
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fdn {
namespace {

using testing::runTask;
using testing::runUntilIdle;

TEST(StreamReadingTest, ADrainWaitsForTheEndAndGetsEveryValueInOrder)
{
    fdn::FakeClock clock;
    auto [stream, continuation] = makeStream<int>();
    continuation.yield(1);
    std::optional<std::vector<int>> drained;
    auto reading = [&]() -> QCoro::Task<void> { drained = co_await testing::drain(stream); };
    reading();
    runUntilIdle(clock);
    EXPECT_FALSE(drained.has_value());
    continuation.yield(2);
    continuation.finish();
    runUntilIdle(clock);
    EXPECT_EQ(drained, (std::vector<int>{1, 2}));
    EXPECT_TRUE(runTask(testing::drain(stream), clock).empty());
}

TEST(StreamReadingTest, AnEndedStreamDrainsEmptyAndAHandedOverOneIsKeptByTheDrain)
{
    fdn::FakeClock clock;
    auto ended = makeStream<std::string>();
    ended.continuation.finish();
    EXPECT_TRUE(runTask(testing::drain(ended.stream), clock).empty());

    auto handed = makeStream<std::string>();
    QCoro::Task<std::vector<std::string>> reading = testing::drain(std::move(handed.stream));
    handed.continuation.yield("kept");
    handed.continuation.finish();
    EXPECT_EQ(runTask(std::move(reading), clock), std::vector<std::string>{"kept"});
}

TEST(StreamReadingTest, ATakeStopsAtItsCountOrTheEndAndLeavesTheRest)
{
    fdn::FakeClock clock;
    auto [stream, continuation] = makeStream<int>();
    for (int value : {1, 2, 3})
        continuation.yield(value);
    EXPECT_EQ(runTask(testing::take(stream, 2), clock), (std::vector<int>{1, 2}));
    EXPECT_TRUE(runTask(testing::take(stream, 0), clock).empty());
    continuation.finish();
    EXPECT_EQ(runTask(testing::take(stream, 5), clock), std::vector<int>{3});
}

TEST(StreamReadingTest, AHandedOverStreamIsKeptByTheTakeAndLetGoAtItsCount)
{
    fdn::FakeClock clock;
    auto [stream, continuation] = makeStream<int>();
    QCoro::Task<std::vector<int>> reading = testing::take(std::move(stream), 2);
    continuation.yield(1);
    runUntilIdle(clock);
    EXPECT_FALSE(continuation.isTerminated()) << "the take still reads";
    continuation.yield(2);
    runUntilIdle(clock);
    EXPECT_TRUE(continuation.isTerminated()) << "the take let the stream go";
    EXPECT_EQ(runTask(std::move(reading), clock), (std::vector<int>{1, 2}));
}

TEST(StreamReadingTest, ACollectionReadsFromTheQueueAndKnowsAnEndFromItsOwnCancel)
{
    fdn::FakeClock clock;
    auto [stream, continuation] = makeStream<int>();
    continuation.yield(1);
    testing::Collection<int> collected = testing::collect(std::move(stream));
    EXPECT_TRUE(collected.empty()) << "the read starts from the executor's queue";
    runUntilIdle(clock);
    continuation.yield(2);
    runUntilIdle(clock);
    EXPECT_EQ(collected.values(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(collected.ended());
    collected.clear();
    continuation.yield(4);
    continuation.finish();
    runUntilIdle(clock);
    EXPECT_EQ(collected.values(), std::vector<int>{4}) << "a clear keeps reading";
    EXPECT_TRUE(collected.ended());

    auto open = makeStream<int>();
    std::optional<testing::Collection<int>> dropped = testing::collect(std::move(open.stream));
    const testing::Collection<int> copy = *dropped;
    runUntilIdle(clock);
    dropped.reset();
    runUntilIdle(clock);
    EXPECT_FALSE(open.continuation.isTerminated()) << "a copy still reads";
    open.continuation.yield(3);
    runUntilIdle(clock);
    EXPECT_EQ(copy.values(), std::vector<int>{3});
    copy.cancel();
    runUntilIdle(clock);
    EXPECT_TRUE(open.continuation.isTerminated());
    EXPECT_FALSE(copy.ended()) << "a cancel is not the stream's own end";
    EXPECT_EQ(copy.values(), std::vector<int>{3});
}

TEST(StreamReadingTest, TheLastCopysEndCancelsTheReadAndTheStream)
{
    fdn::FakeClock clock;
    auto [stream, continuation] = makeStream<int>();
    bool terminated = false;
    continuation.onTermination([&](auto) { terminated = true; });
    {
        testing::Collection<int> collected = testing::collect(std::move(stream));
        runUntilIdle(clock);
    }
    runUntilIdle(clock);
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(continuation.isTerminated());
}

} // namespace
} // namespace fdn
