#include "AccessibilityKit/ax_process_backoff.h"

#include "Foundation/fake_clock.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Kind = AXFailure::Kind;

constexpr qint32 pid = 4242;

class AXProcessBackoffLedgerTest : public ::testing::Test
{
protected:
    AXProcessBackoffLedger makeLedger(AXProcessBackoffPolicy policy = AXProcessBackoffPolicy::standard())
    {
        return AXProcessBackoffLedger(std::move(policy), [this] { return clock.continuousNow(); });
    }

    fdn::FakeClock clock;
};

TEST_F(AXProcessBackoffLedgerTest, aProcessThatNeverFailedMayBeAttemptedAtOnce)
{
    const auto ledger = makeLedger();
    EXPECT_TRUE(ledger.canAttempt(pid));
    EXPECT_TRUE(ledger.entries().isEmpty());
    EXPECT_EQ(ledger.delay(pid), 100ms);
}

TEST_F(AXProcessBackoffLedgerTest, aFailureBlocksAttemptsUntilItsRungHasPassedOnTheLedgersClock)
{
    auto ledger = makeLedger();
    ledger.recordFailure(pid);
    EXPECT_FALSE(ledger.canAttempt(pid));
    EXPECT_TRUE(ledger.canAttempt(pid + 1));
    clock.advance(99ms);
    EXPECT_FALSE(ledger.canAttempt(pid));
    clock.advance(1ms);
    EXPECT_TRUE(ledger.canAttempt(pid)) << "the instant of nextAttempt itself allows the attempt";
}

TEST_F(AXProcessBackoffLedgerTest, systemSleepCountsTowardsTheWait)
{
    auto ledger = makeLedger();
    ledger.recordFailure(pid);
    clock.simulateSystemSleep(1s);
    EXPECT_TRUE(ledger.canAttempt(pid));
}

TEST_F(AXProcessBackoffLedgerTest, consecutiveFailuresClimbTheLadderAndTheTwelfthAbandons)
{
    auto ledger = makeLedger();
    const std::vector<fdn::Duration> waits = {100ms,  200ms,  400ms,  800ms,  1600ms, 3200ms,
                                              5000ms, 5000ms, 5000ms, 5000ms, 5000ms};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        const auto before = clock.continuousNow();
        ledger.recordFailure(pid);
        const auto entry = ledger.entries().value(pid);
        EXPECT_EQ(entry.failures, int(i) + 1);
        EXPECT_FALSE(entry.isAbandoned);
        EXPECT_EQ(entry.nextAttempt - before, waits[i]) << "failure " << i + 1;
        EXPECT_EQ(ledger.delay(pid), waits[i]) << "failure " << i + 1;
        clock.advance(waits[i]);
        EXPECT_TRUE(ledger.canAttempt(pid));
    }

    ledger.recordFailure(pid);
    const auto abandoned = ledger.entries().value(pid);
    EXPECT_EQ(abandoned, (AXProcessBackoffLedger::Entry{12, clock.continuousNow(), true}));
    clock.simulateSystemSleep(24h);
    EXPECT_FALSE(ledger.canAttempt(pid)) << "only a reset ends abandonment";
    EXPECT_EQ(ledger.delay(pid), 5000ms);

    ledger.reset(pid);
    EXPECT_TRUE(ledger.canAttempt(pid));
    ledger.recordFailure(pid);
    EXPECT_EQ(ledger.entries().value(pid).failures, 1) << "a reset starts a fresh count";
    EXPECT_EQ(ledger.delay(pid), 100ms);
}

TEST_F(AXProcessBackoffLedgerTest, abandonGivesUpAtOnceWithTheCeilingAsCount)
{
    auto ledger = makeLedger();
    ledger.abandon(pid);
    EXPECT_EQ(ledger.entries().value(pid), (AXProcessBackoffLedger::Entry{12, clock.continuousNow(), true}));
    EXPECT_FALSE(ledger.canAttempt(pid));

    ledger.recordFailure(pid + 1);
    ledger.recordFailure(pid + 1);
    ledger.abandon(pid + 1);
    EXPECT_EQ(ledger.entries().value(pid + 1).failures, 12) << "abandon replaces the counting entry";
    EXPECT_FALSE(ledger.canAttempt(pid + 1));
}

TEST_F(AXProcessBackoffLedgerTest, degeneratePoliciesAreMadeUsable)
{
    auto emptyLadder = makeLedger(AXProcessBackoffPolicy({}, 5));
    for (int i = 0; i < 4; ++i) {
        emptyLadder.recordFailure(pid);
        EXPECT_EQ(emptyLadder.entries().value(pid).nextAttempt - clock.continuousNow(), 100ms);
    }

    auto noCeiling = makeLedger(AXProcessBackoffPolicy({1s}, 0));
    EXPECT_EQ(noCeiling.policy().ceiling(), 1);
    noCeiling.recordFailure(pid);
    EXPECT_TRUE(noCeiling.entries().value(pid).isAbandoned);
    EXPECT_FALSE(noCeiling.canAttempt(pid));
}

TEST(AXProcessBackoffPolicy, standardPolicyAndTotalDelays)
{
    const auto standard = AXProcessBackoffPolicy::standard();
    EXPECT_EQ(standard.ladder(), (std::vector<fdn::Duration>{100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms}));
    EXPECT_EQ(standard.ceiling(), 12);
    EXPECT_EQ(standard, AXProcessBackoffPolicy({100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms}, 12));
    EXPECT_NE(standard, AXProcessBackoffPolicy({100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms}, 12));
    EXPECT_NE(standard, AXProcessBackoffPolicy(standard.ladder(), 11));

    const std::pair<int, fdn::Duration> cases[] = {
        {-1, 0ms}, {0, 0ms}, {1, 0ms}, {2, 100ms}, {3, 300ms}, {8, 11300ms}, {10, 21300ms},
    };
    for (const auto& [attempt, total] : cases)
        EXPECT_EQ(standard.totalDelay(attempt), total) << "attempt " << attempt;
}

TEST(AXProcessLiveness, onlyAnInvalidApplicationElementMeansDead)
{
    const std::pair<AXRoleReadOutcome, AXProcessLiveness> cases[] = {
        {AXRoleReadMissedBudget{}, AXProcessLiveness::unresponsive},
        {AXRoleReadSucceeded{}, AXProcessLiveness::alive},
        {AXFailure(Kind::cannotComplete), AXProcessLiveness::unresponsive},
        {AXFailure(Kind::apiDisabled), AXProcessLiveness::unresponsive},
        {AXFailure(Kind::notTrusted), AXProcessLiveness::unresponsive},
        {AXFailure(Kind::timedOut), AXProcessLiveness::unresponsive},
        {AXFailure(Kind::invalidElement), AXProcessLiveness::dead},
        {AXFailure(Kind::staleReference), AXProcessLiveness::dead},
        {AXFailure(Kind::attributeUnsupported), AXProcessLiveness::alive},
        {AXFailure(Kind::noValue), AXProcessLiveness::alive},
        {AXFailure(Kind::illegalArgument), AXProcessLiveness::alive},
        {AXFailure(Kind::notImplemented), AXProcessLiveness::alive},
        {AXFailure(Kind::cancelled), AXProcessLiveness::alive},
        {AXFailure::unexpected(-25200), AXProcessLiveness::alive},
    };
    for (const auto& [outcome, verdict] : cases)
        EXPECT_EQ(classify(outcome), verdict) << "case " << outcome.index();
}

} // namespace
} // namespace AccessibilityKit
