#include "Foundation/fake_clock.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace fdn;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

using TaskTest = fdn::testing::FakeClockTest;

TEST_F(TaskTest, SpawnNeverRunsTheBodyInline)
{
    bool started = false;
    auto handle = spawn(mainExecutor(), [&](std::stop_token) -> QCoro::Task<int> {
        started = true;
        co_return 7;
    });
    EXPECT_FALSE(started);
    EXPECT_FALSE(handle.isFinished());
    runUntilIdle(clock);
    EXPECT_TRUE(started);
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(runTask([](TaskHandle<int> h) -> QCoro::Task<int> { co_return co_await h.value(); }(handle), clock), 7);
}

TEST_F(TaskTest, ValueRethrowsTheBodysException)
{
    auto handle = spawn(mainExecutor(), []() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        co_return;
    });
    auto await = [](TaskHandle<void> h) -> QCoro::Task<void> { co_await h.value(); };
    EXPECT_THROW(runTask(await(handle), clock), std::runtime_error);
}

TEST_F(TaskTest, CancelMakesTheSleepingBodyThrowCancellation)
{
    bool afterSleep = false;
    auto handle = spawn(mainExecutor(), [&](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleep(std::chrono::seconds(10), token);
        afterSleep = true;
    });
    runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    runUntilIdle(clock);
    EXPECT_TRUE(handle.isFinished());
    EXPECT_FALSE(afterSleep);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    auto await = [](TaskHandle<void> h) -> QCoro::Task<void> { co_await h.value(); };
    EXPECT_THROW(runTask(await(handle), clock), CancellationError);
}

TEST_F(TaskTest, DroppingTheHandleDoesNotCancel)
{
    bool done = false;
    spawn(mainExecutor(), [&](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleep(std::chrono::seconds(1), token);
        done = true;
    });
    runUntilIdle(clock);
    clock.advance(std::chrono::seconds(1));
    runUntilIdle(clock);
    EXPECT_TRUE(done);
}

TEST_F(TaskTest, SlotReplaceCancelsThePreviousTask)
{
    TaskSlot slot;
    std::vector<int> finished;
    auto body = [&](int id) {
        return [this, &finished, id](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleep(std::chrono::seconds(1), token);
            finished.push_back(id);
        };
    };
    auto first = slot.replace(mainExecutor(), body(1));
    runUntilIdle(clock);
    auto second = slot.replace(mainExecutor(), body(2));
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    runUntilIdle(clock);
    clock.advance(std::chrono::seconds(1));
    runUntilIdle(clock);
    EXPECT_EQ(finished, std::vector<int>{2});
    EXPECT_FALSE(slot.isRunning());
}

TEST_F(TaskTest, SlotChainRunsAfterThePreviousEvenWhenItFailed)
{
    TaskSlot slot;
    std::vector<int> order;
    slot.replace(mainExecutor(), [&](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleep(std::chrono::seconds(2), token);
        order.push_back(1);
        throw std::runtime_error("first failed");
    });
    auto second = slot.chain(mainExecutor(), [&]() -> QCoro::Task<int> {
        order.push_back(2);
        co_return 2;
    });
    runUntilIdle(clock);
    EXPECT_TRUE(order.empty());
    clock.advance(std::chrono::seconds(2));
    runUntilIdle(clock);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(second.isFinished());
}

TEST_F(TaskTest, SlotDestructionCancels)
{
    TaskHandle<void> handle;
    {
        TaskSlot slot;
        handle = slot.replace(mainExecutor(), [this](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleep(std::chrono::hours(1), token);
        });
    }
    EXPECT_TRUE(handle.isCancelled());
    runUntilIdle(clock);
    EXPECT_TRUE(handle.isFinished());
}

TEST_F(TaskTest, GroupWaitAllRethrowsTheFirstFailureAfterAllEnded)
{
    TaskGroup group(mainExecutor());
    std::vector<int> ended;
    for (int i : {3, 1, 2}) {
        group.spawn([this, &ended, i](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleep(std::chrono::seconds(i), token);
            ended.push_back(i);
            if (i != 3)
                throw std::runtime_error("failed " + std::to_string(i));
        });
    }
    try {
        runTask(group.waitAll(), clock);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed 1") << "first in spawn order that failed";
    }
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskTest, GroupForgetsEndedTasksOnlyWhenAsked)
{
    TaskGroup group(mainExecutor());
    group.spawn([]() -> QCoro::Task<void> { co_return; });
    auto sleeper = group.spawn(
        [this](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(std::chrono::seconds(1), token); });
    runUntilIdle(clock);
    EXPECT_EQ(group.size(), 2u);
    group.removeFinished();
    EXPECT_EQ(group.size(), 1u);
    group.cancelAll();
    EXPECT_TRUE(sleeper.isCancelled());
    runUntilIdle(clock);
    group.removeFinished();
    EXPECT_EQ(group.size(), 0u);
}

TEST_F(TaskTest, GroupRaceCancelsAndAwaitsTheLosers)
{
    TaskGroup group(mainExecutor());
    std::vector<int> cancelled;
    for (int i : {5, 1, 3}) {
        group.spawn([this, &cancelled, i](std::stop_token token) -> QCoro::Task<int> {
            try {
                co_await clock.sleep(std::chrono::seconds(i), token);
            } catch (const CancellationError&) {
                cancelled.push_back(i);
                throw;
            }
            co_return i;
        });
    }
    EXPECT_EQ(runTask(group.race(), clock), 1u);
    std::sort(cancelled.begin(), cancelled.end());
    EXPECT_EQ(cancelled, (std::vector<int>{3, 5}));
    EXPECT_EQ(clock.sleeperCount(), 0u);
}
