// The operation lock hands its turns out in the order they were asked for.
#include "Dictation/Manager/manager_operation_lock_p.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

TEST(ManagerOperationLockTest, AFreeLockIsTakenAtOnceAndFreedByItsRelease)
{
    ManagerOperationLock lock;
    runTask(lock.acquire());
    EXPECT_TRUE(lock.isHeld());
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    runTask(lock.acquire());
    EXPECT_TRUE(lock.isHeld());
}

TEST(ManagerOperationLockTest, WaitersGetTheLockOneAtATimeInTheOrderTheyAsked)
{
    fdn::FakeClock clock; // nothing here sleeps on it: runs only drain posted work
    ManagerOperationLock lock;
    runTask(lock.acquire());
    std::vector<int> turns;
    auto waiter = [&](int id) -> QCoro::Task<void> {
        co_await lock.acquire();
        turns.push_back(id);
    };
    for (int id = 1; id <= 3; ++id)
        waiter(id);
    runUntilIdle(clock);
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(lock.waiting(), 3U);

    for (int released = 1; released <= 3; ++released) {
        lock.release();
        runUntilIdle(clock);
        EXPECT_EQ(turns.size(), static_cast<std::size_t>(released));
        EXPECT_TRUE(lock.isHeld()) << "a turn handed over keeps the lock held";
    }
    EXPECT_EQ(turns, (std::vector<int>{1, 2, 3}));
    lock.release();
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
} // namespace vorela
