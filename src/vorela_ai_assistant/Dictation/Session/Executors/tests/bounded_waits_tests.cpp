#include "Dictation/Session/Executors/bounded_waits.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace vorela {
namespace {

// Work that takes `length` on the fake clock and records whether it saw a cancellation.
struct Work
{
    std::shared_ptr<bool> sawCancel = std::make_shared<bool>(false);
    std::shared_ptr<bool> ranToEnd = std::make_shared<bool>(false);
    fdn::TaskHandle<void> task;
};

Work startWork(fdn::Clock& clock, fdn::Duration length, bool observesCancel)
{
    Work work;
    work.task = fdn::spawn([&clock, length, observesCancel, sawCancel = work.sawCancel,
                            ranToEnd = work.ranToEnd](std::stop_token token) -> QCoro::Task<void> {
        std::stop_token observed;
        if (observesCancel)
            observed = token;
        co_await clock.sleep(length, observed);
        *sawCancel = token.stop_requested();
        *ranToEnd = true;
    });
    return work;
}

class BoundedWaitsTest : public fdn::testing::FakeClockTest
{
protected:
    fdn::Duration elapsedSince(fdn::ContinuousInstant start) const { return clock.continuousNow() - start; }
};

TEST_F(BoundedWaitsTest, DrainThatEndsWithinTheBudgetIsWaitedForUntilItsEnd)
{
    const Work work = startWork(clock, 1s, false);
    const auto start = clock.continuousNow();
    EXPECT_TRUE(fdn::testing::runTask(withBoundedDrain(work.task, 3s, clock), clock));
    EXPECT_EQ(elapsedSince(start), 1s);
    EXPECT_FALSE(*work.sawCancel);
    // The losing timer goes with the answer: nothing sleeps on after it.
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(BoundedWaitsTest, DrainOverTheBudgetIsLeftRunningUncancelled)
{
    const Work work = startWork(clock, 10s, true);
    const auto start = clock.continuousNow();
    EXPECT_FALSE(fdn::testing::runTask(withBoundedDrain(work.task, 3s, clock), clock));
    EXPECT_EQ(elapsedSince(start), 3s);
    EXPECT_FALSE(work.task.isCancelled());
    EXPECT_FALSE(*work.ranToEnd);

    clock.advance(7s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(*work.ranToEnd);
    EXPECT_FALSE(*work.sawCancel);
}

TEST_F(BoundedWaitsTest, DrainAlreadyEndedAnswersAtOnce)
{
    const Work work = startWork(clock, 0s, false);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(work.task.isFinished());
    const auto start = clock.continuousNow();
    EXPECT_TRUE(fdn::testing::runTask(withBoundedDrain(work.task, 3s, clock), {.autoAdvance = false, .clock = &clock}));
    EXPECT_EQ(elapsedSince(start), 0s);
}

struct AwaitCase
{
    const char* name;
    fdn::Duration workLength;
    // When set, the caller gives up after this long.
    std::optional<fdn::Duration> cancelAfter;
    BoundedWaitOutcome expected;
    fdn::Duration expectedWait;
};

class AwaitWithinTest : public BoundedWaitsTest, public ::testing::WithParamInterface<AwaitCase>
{
};

TEST_P(AwaitWithinTest, EndsAtTheFirstOfWorkBudgetAndCaller)
{
    const AwaitCase& c = GetParam();
    const Work work = startWork(clock, c.workLength, true);
    std::stop_source caller;
    if (c.cancelAfter)
        clock.after(*c.cancelAfter, [caller]() mutable { caller.request_stop(); });
    const auto start = clock.continuousNow();

    EXPECT_EQ(fdn::testing::runTask(awaitWithin(work.task, 5s, caller.get_token(), clock), clock), c.expected);
    EXPECT_EQ(elapsedSince(start), c.expectedWait);
    const bool gaveUp = c.expected != BoundedWaitOutcome::finished;
    EXPECT_EQ(work.task.isCancelled(), gaveUp) << "the work is cancelled exactly when the wait gave up on it";
    fdn::testing::runUntilIdle(clock);
    // Nothing of the wait keeps sleeping once it has answered.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AwaitWithinTest,
    ::testing::Values(AwaitCase{"WorkEndsFirst", 2s, std::nullopt, BoundedWaitOutcome::finished, 2s},
                      AwaitCase{"BudgetRunsOut", 20s, std::nullopt, BoundedWaitOutcome::timedOut, 5s},
                      AwaitCase{"CallerCancels", 20s, 1s, BoundedWaitOutcome::cancelled, 1s}),
    [](const ::testing::TestParamInfo<AwaitCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
