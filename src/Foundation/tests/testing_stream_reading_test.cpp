// A test's reads of a stream: a drain waits for the end and gets every value in order, a handed
// over stream is kept by the drain, a take stops at its count or the end and leaves the rest.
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
    auto [stream, continuation] = makeStream<int>();
    continuation.yield(1);
    std::optional<std::vector<int>> drained;
    auto reading = [&]() -> QCoro::Task<void> { drained = co_await testing::drain(stream); };
    reading();
    runUntilIdle();
    EXPECT_FALSE(drained.has_value());
    continuation.yield(2);
    continuation.finish();
    runUntilIdle();
    EXPECT_EQ(drained, (std::vector<int>{1, 2}));
    EXPECT_TRUE(runTask(testing::drain(stream)).empty());
}

TEST(StreamReadingTest, AnEndedStreamDrainsEmptyAndAHandedOverOneIsKeptByTheDrain)
{
    auto ended = makeStream<std::string>();
    ended.continuation.finish();
    EXPECT_TRUE(runTask(testing::drain(ended.stream)).empty());

    auto handed = makeStream<std::string>();
    QCoro::Task<std::vector<std::string>> reading = testing::drain(std::move(handed.stream));
    handed.continuation.yield("kept");
    handed.continuation.finish();
    EXPECT_EQ(runTask(std::move(reading)), std::vector<std::string>{"kept"});
}

TEST(StreamReadingTest, ATakeStopsAtItsCountOrTheEndAndLeavesTheRest)
{
    auto [stream, continuation] = makeStream<int>();
    for (int value : {1, 2, 3})
        continuation.yield(value);
    EXPECT_EQ(runTask(testing::take(stream, 2)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(runTask(testing::take(stream, 0)).empty());
    continuation.finish();
    EXPECT_EQ(runTask(testing::take(stream, 5)), std::vector<int>{3});
}

} // namespace
} // namespace fdn
