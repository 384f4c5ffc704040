#include "ShortcutsKit/shortcut_event_broadcaster.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <thread>

namespace ShortcutsKit {
namespace {

// What the stream holds right now: the broadcaster never finishes it.
using fdn::testing::take;

TEST(ShortcutEventBroadcaster, EverySubscriberGetsEveryLaterValueInOrder)
{
    ShortcutEventBroadcaster<int> broadcaster;
    auto first = broadcaster.subscribe();
    broadcaster.yield(1);
    auto second = broadcaster.subscribe();
    broadcaster.yield(2);
    broadcaster.yield(3);

    EXPECT_EQ(fdn::testing::runTask(take(first, 3)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fdn::testing::runTask(take(second, 2)), (std::vector<int>{2, 3}));
}

TEST(ShortcutEventBroadcaster, AWaitingSubscriberIsWokenByAYieldFromAnotherThread)
{
    ShortcutEventBroadcaster<int> broadcaster;
    auto stream = broadcaster.subscribe();
    auto task = take(stream, 2);
    std::thread producer([&] {
        broadcaster.yield(7);
        broadcaster.yield(8);
    });
    const auto values = fdn::testing::runTask(std::move(task));
    producer.join();
    EXPECT_EQ(values, (std::vector<int>{7, 8}));
}

TEST(ShortcutEventBroadcaster, AnEndedSubscriptionIsRemovedAndSkipped)
{
    ShortcutEventBroadcaster<int> broadcaster;
    auto kept = broadcaster.subscribe();
    {
        auto dropped = broadcaster.subscribe();
        EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    }
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
    auto cancelled = broadcaster.subscribe();
    cancelled.cancel();
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);

    broadcaster.yield(5);
    EXPECT_EQ(fdn::testing::runTask(take(kept, 1)), (std::vector<int>{5}));
}

TEST(ShortcutEventBroadcaster, ASlowSubscriberKeepsTheNewestHundred)
{
    ShortcutEventBroadcaster<int> broadcaster;
    auto stream = broadcaster.subscribe();
    for (int i = 0; i < 150; ++i)
        broadcaster.yield(i);
    broadcaster.yield(150);
    const auto values = fdn::testing::runTask(take(stream, 100));
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values.front(), 51);
    EXPECT_EQ(values.back(), 150);
}

TEST(ShortcutEventBroadcaster, StreamsOutlivingTheBroadcasterEndAfterTheirValues)
{
    fdn::AsyncStream<int> stream;
    {
        ShortcutEventBroadcaster<int> broadcaster;
        stream = broadcaster.subscribe();
        broadcaster.yield(1);
    }
    EXPECT_EQ(fdn::testing::runTask(take(stream, 5)), (std::vector<int>{1}));
}

} // namespace
} // namespace ShortcutsKit
