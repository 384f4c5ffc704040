// The on-device fallback's time budget: the first of the operation and the budget to end wins,
// the loser is cancelled, and a cancelled caller is let go at once.
#include "Dictation/Manager/offline_fallback_timeout.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

class OfflineFallbackTimeoutTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    double secondsSinceStart() const { return std::chrono::duration<double>(clock.continuousNow() - m_start).count(); }

    // Answers `text` after `delay`; notes whether it saw its token fire.
    OfflineFallbackOperation answering(std::optional<QString> text, fdn::Duration delay)
    {
        return [this, text, delay](std::stop_token token) -> QCoro::Task<std::optional<QString>> {
            try {
                co_await clock.sleep(delay, token);
            } catch (const fdn::CancellationError&) {
                *m_operationCancelled = true;
                co_return std::nullopt;
            }
            co_return text;
        };
    }

    // Never answers until cancelled.
    OfflineFallbackOperation hanging()
    {
        return [this](std::stop_token token) -> QCoro::Task<std::optional<QString>> {
            const fdn::OneShot<bool> never;
            co_await never.wait(token);
            *m_operationCancelled = true;
            co_return QStringLiteral("too late");
        };
    }

    bool operationCancelled() const { return *m_operationCancelled; }

    fdn::ContinuousInstant m_start = clock.continuousNow();
    std::shared_ptr<bool> m_operationCancelled = std::make_shared<bool>(false);
};

TEST_F(OfflineFallbackTimeoutTest, AnAnswerBeforeTheBudgetWinsAndTheTimerGoesAtOnce)
{
    const OfflineFallbackOutcome outcome = runTask(
        OfflineFallbackTimeout::run(8, answering(QStringLiteral("hello there"), 1s), {}, clock), clock);
    EXPECT_EQ(outcome, OfflineFallbackOutcome::produced(QStringLiteral("hello there")));
    EXPECT_DOUBLE_EQ(secondsSinceStart(), 1.0);
    runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(OfflineFallbackTimeoutTest, AnOperationThatNeverAnswersTimesOutAtTheBudgetAndIsCancelled)
{
    const OfflineFallbackOutcome outcome = runTask(OfflineFallbackTimeout::run(8, hanging(), {}, clock), clock);
    EXPECT_EQ(outcome, OfflineFallbackOutcome::timedOut());
    EXPECT_DOUBLE_EQ(secondsSinceStart(), 8.0);
    runUntilIdle(clock);
    EXPECT_TRUE(operationCancelled());
}

TEST_F(OfflineFallbackTimeoutTest, NoTextIsAnAnswerNotATimeOut)
{
    const OfflineFallbackOutcome outcome = runTask(
        OfflineFallbackTimeout::run(8, answering(std::nullopt, 2s), {}, clock), clock);
    EXPECT_EQ(outcome, OfflineFallbackOutcome::produced(std::nullopt));
    EXPECT_NE(outcome, OfflineFallbackOutcome::timedOut());
}

TEST_F(OfflineFallbackTimeoutTest, AZeroBudgetLosesToAnythingThatTakesTime)
{
    const OfflineFallbackOutcome outcome = runTask(
        OfflineFallbackTimeout::run(0, answering(QStringLiteral("late"), 1ms), {}, clock), clock);
    EXPECT_EQ(outcome, OfflineFallbackOutcome::timedOut());
    EXPECT_DOUBLE_EQ(secondsSinceStart(), 0.0);
}

TEST_F(OfflineFallbackTimeoutTest, ACallerCancelledBeforeTheWaitIsLetGoWithoutAText)
{
    std::stop_source caller;
    caller.request_stop();
    const OfflineFallbackOutcome outcome = runTask(
        OfflineFallbackTimeout::run(8, answering(QStringLiteral("instant"), 0s), caller.get_token(), clock),
        {.autoAdvance = false});
    EXPECT_EQ(outcome, OfflineFallbackOutcome::timedOut());
    EXPECT_DOUBLE_EQ(secondsSinceStart(), 0.0);
}

TEST_F(OfflineFallbackTimeoutTest, ACallerCancelledDuringTheWaitIsLetGoPromptly)
{
    std::stop_source caller;
    std::optional<OfflineFallbackOutcome> outcome;
    auto wait = [&]() -> QCoro::Task<void> {
        outcome = co_await OfflineFallbackTimeout::run(30, hanging(), caller.get_token(), clock);
    };
    wait();
    runUntilIdle(clock);
    clock.advance(2s);
    runUntilIdle(clock);
    EXPECT_FALSE(outcome.has_value());
    caller.request_stop();
    runUntilIdle(clock);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, OfflineFallbackOutcome::timedOut());
    EXPECT_DOUBLE_EQ(secondsSinceStart(), 2.0);
    EXPECT_TRUE(operationCancelled());
}

TEST(OfflineFallbackOutcomeTest, EqualityByCaseAndText)
{
    struct Case
    {
        OfflineFallbackOutcome a;
        OfflineFallbackOutcome b;
        bool equal;
    };
    const Case cases[] = {
        {OfflineFallbackOutcome::timedOut(), OfflineFallbackOutcome::timedOut(), true},
        {OfflineFallbackOutcome::produced(std::nullopt), OfflineFallbackOutcome::produced(std::nullopt), true},
        {OfflineFallbackOutcome::produced(QStringLiteral("a")), OfflineFallbackOutcome::produced(QStringLiteral("a")),
         true},
        {OfflineFallbackOutcome::produced(QStringLiteral("a")), OfflineFallbackOutcome::produced(QStringLiteral("b")),
         false},
        {OfflineFallbackOutcome::produced(QString()), OfflineFallbackOutcome::produced(std::nullopt), false},
        {OfflineFallbackOutcome::produced(std::nullopt), OfflineFallbackOutcome::timedOut(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);
}

} // namespace
} // namespace vorela
