// The pill's placement feed: the placement of the moment first, then each change once.

#include "Dictation/Pill/pill_placement_feed.h"

#include "Foundation/executor.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

const PillScreen screen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};

TEST(PillPlacementFeed, ASubscriberHearsTheCurrentPlacementThenEveryChangeOnce)
{
    fdn::FakeClock clock; // nothing here sleeps on it: runs only drain posted work
    auto owner = std::make_shared<int>(0);
    PillPlacementFeed feed;
    std::optional<PillPlacement> current = PillPlacement{screen, {10, 10, 100, 50}};
    const fdn::testing::Collection<std::optional<PillPlacement>> seen = fdn::testing::collect(
        feed.subscribe(owner, [&] { return current; }));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], current);
    EXPECT_TRUE(feed.hasSubscribers());

    feed.publish(current);
    feed.publish(std::nullopt);
    feed.publish(std::nullopt);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(seen.size(), 3u) << "the first publish is new to the feed; repeats send nothing";
    EXPECT_FALSE(seen[2]);

    fdn::testing::runUntilIdle(clock);
}

TEST(PillPlacementFeed, ASubscriptionAfterTheOwnerWentEndsAtOnce)
{
    fdn::FakeClock clock; // nothing here sleeps on it: runs only drain posted work
    auto owner = std::make_shared<int>(0);
    PillPlacementFeed feed;
    auto placements = feed.subscribe(owner, [] { return std::optional<PillPlacement>(); });
    owner.reset();
    bool ended = false;
    auto collect = fdn::spawn(fdn::mainExecutor(), [&]() -> QCoro::Task<void> {
        auto p = co_await placements.next();
        ended = !p.has_value();
    });
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(feed.hasSubscribers());
}

} // namespace
} // namespace vorela
