#include "Foundation/oneshot.h"
#include "Foundation/sync.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace fdn;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

TEST(OneShot, FirstResolveWins)
{
    fdn::FakeClock clock;
    OneShot<int> shot;
    EXPECT_FALSE(shot.isResolved());
    EXPECT_TRUE(shot.resolve(1));
    EXPECT_FALSE(shot.resolve(2));
    EXPECT_EQ(shot.peek(), 1);
    auto wait = [](OneShot<int> s) -> QCoro::Task<std::optional<int>> { co_return co_await s.wait(); };
    EXPECT_EQ(runTask(wait(shot), clock), 1);
}

TEST(OneShot, StoppedWaitReturnsNulloptAndLeavesOthersWaiting)
{
    fdn::FakeClock clock;
    OneShot<int> shot;
    std::stop_source stop;
    auto wait = [](OneShot<int> s, std::stop_token t) -> QCoro::Task<std::optional<int>> {
        co_return co_await s.wait(t);
    };
    auto cancelled = wait(shot, stop.get_token());
    auto other = wait(shot, {});
    runUntilIdle(clock);
    stop.request_stop();
    EXPECT_EQ(runTask(std::move(cancelled), clock), std::nullopt);
    shot.resolve(9);
    EXPECT_EQ(runTask(std::move(other), clock), 9);
}

TEST(OneShot, WaitBlockingIsBounded)
{
    OneShot<int> shot;
    EXPECT_EQ(shot.waitBlocking(std::chrono::milliseconds(1)), std::nullopt);
    std::thread resolver([shot] { shot.resolve(4); });
    EXPECT_EQ(shot.waitBlocking(std::chrono::seconds(5)), 4);
    resolver.join();
}

TEST(OneShot, ConcurrentResolversHaveExactlyOneWinner)
{
    OneShot<int> shot;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { winners += shot.resolve(i) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
}

TEST(Sync, MutexedAndClaimOnceUnderContention)
{
    Mutexed<std::vector<int>> list;
    ClaimOnce once;
    std::atomic<int> claims{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            if (once.claim())
                ++claims;
            for (int i = 0; i < 1000; ++i)
                list.with([&](std::vector<int>& v) { v.push_back(t); });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(claims.load(), 1);
    EXPECT_TRUE(once.isClaimed());
    EXPECT_EQ(list.with([](const std::vector<int>& v) { return v.size(); }), 4000u);
}
