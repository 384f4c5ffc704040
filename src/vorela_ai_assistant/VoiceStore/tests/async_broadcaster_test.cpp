#include "VoiceStore/async_broadcaster.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela::voices {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

using fdn::testing::drain;

TEST(AsyncBroadcasterTest, EverySubscriberGetsTheValuesSentAfterItSubscribed)
{
    AsyncBroadcaster<int> broadcaster;
    auto early = broadcaster.stream();
    broadcaster.broadcast(1);
    auto late = broadcaster.stream();
    broadcaster.broadcast(2);
    broadcaster.finish();

    EXPECT_EQ(runTask(drain(std::move(early))), (std::vector<int>{1, 2}));
    EXPECT_EQ(runTask(drain(std::move(late))), (std::vector<int>{2}));
}

TEST(AsyncBroadcasterTest, AfterFinishNewStreamsEndAtOnceAndBroadcastsReachNobody)
{
    AsyncBroadcaster<int> broadcaster;
    broadcaster.finish();
    auto stream = broadcaster.stream();
    broadcaster.broadcast(3);
    EXPECT_TRUE(runTask(drain(std::move(stream))).empty());
    EXPECT_EQ(broadcaster.subscriberCount(), 0u);
}

TEST(AsyncBroadcasterTest, AStoppedConsumerIsForgottenOnTheNextTurnAndSkippedLater)
{
    AsyncBroadcaster<int> broadcaster;
    auto kept = broadcaster.stream();
    {
        auto dropped = broadcaster.stream();
        EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    }
    EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    runUntilIdle();
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
    broadcaster.broadcast(4);
    broadcaster.finish();
    EXPECT_EQ(runTask(drain(std::move(kept))), (std::vector<int>{4}));
}

TEST(AsyncBroadcasterTest, ReleasingTheBroadcasterEndsEveryOpenStream)
{
    auto broadcaster = std::make_unique<AsyncBroadcaster<int>>();
    auto stream = broadcaster->stream();
    broadcaster->broadcast(5);
    broadcaster.reset();
    EXPECT_EQ(runTask(drain(std::move(stream))), (std::vector<int>{5}));
    runUntilIdle();
}

} // namespace
} // namespace vorela::voices
