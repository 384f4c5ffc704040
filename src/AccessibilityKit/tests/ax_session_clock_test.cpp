#include "AccessibilityKit/ax_session_clock.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;

class AXSessionClockTickerTest : public fdn::testing::FakeClockTest
{
protected:
    fdn::TaskHandle<bool> wait(fdn::Duration duration, AXSessionWaitPhase phase)
    {
        auto body = [this, duration, phase](std::stop_token token) { return ticker.sleep(duration, phase, token); };
        auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle(clock);
        return handle;
    }
    static QCoro::Task<bool> answer(fdn::TaskHandle<bool> handle) { co_return co_await handle.value(); }

    AXSessionClockTicker ticker{&clock};
};

TEST_F(AXSessionClockTickerTest, answersTrueOnceTheWholeDurationPassedWhateverThePhase)
{
    for (const AXSessionWaitPhase phase :
         {AXSessionWaitPhase::coalescing, AXSessionWaitPhase::reconciliation, AXSessionWaitPhase::primingRetry}) {
        const auto handle = wait(25ms, phase);
        clock.advance(24ms);
        fdn::testing::runUntilIdle(clock);
        EXPECT_FALSE(handle.isFinished());
        clock.advance(1ms);
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(handle.isFinished());
        EXPECT_TRUE(fdn::testing::runTask(answer(handle), clock));
    }
}

TEST_F(AXSessionClockTickerTest, cancellingTheWaitingTaskAnswersFalseAtOnce)
{
    const auto handle = wait(2s, AXSessionWaitPhase::reconciliation);
    clock.advance(100ms);
    handle.cancel();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(handle.isFinished());
    EXPECT_FALSE(fdn::testing::runTask(answer(handle), {.autoAdvance = false, .clock = &clock}));
    EXPECT_EQ(clock.sleeperCount(), 0U);
}

} // namespace
} // namespace AccessibilityKit
