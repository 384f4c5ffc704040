#include "AccessibilityKit/ax_read_budget.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using T = AXReadTruncation;

TEST(AXReadBudgetTest, negativeCountsBecomeZeroAndTurnTheWalkOff)
{
    const AXReadBudget budget(-3, 5, -1, -7, 10ms, {});
    EXPECT_EQ(budget.maxDepth(), 0);
    EXPECT_EQ(budget.maxChildrenPerNode(), 5);
    EXPECT_EQ(budget.maxNodesVisited(), 0);
    EXPECT_EQ(budget.contextWindow(), 0);
    EXPECT_EQ(budget.callCeiling(), 10ms);
    EXPECT_FALSE(budget.allowsTreeWalk());
    EXPECT_TRUE(AXReadBudget(0, 0, 1, 0).allowsTreeWalk());
}

TEST(AXReadBudgetTest, presetsByFamily)
{
    struct Case
    {
        AXAppFamily family;
        qint64 depth, children, nodes, window;
    };
    const Case cases[] = {
        {AXAppFamily::nativeAppKit, 4, 48, 64, 2000}, {AXAppFamily::unknown, 4, 48, 64, 2000},
        {AXAppFamily::safariWebKit, 6, 24, 96, 2000}, {AXAppFamily::chromiumBrowser, 6, 24, 96, 2000},
        {AXAppFamily::firefox, 6, 24, 96, 2000},      {AXAppFamily::electron, 6, 24, 96, 2000},
        {AXAppFamily::office, 5, 32, 96, 2000},       {AXAppFamily::terminal, 0, 0, 0, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.family).toStdString());
        const AXReadBudget budget = AXReadBudget::forFamily(c.family);
        EXPECT_EQ(budget,
                  AXReadBudget(c.depth, c.children, c.nodes, c.window, 120ms, AXReadBudget::defaultSkippedRoles()));
        EXPECT_EQ(budget, AXReadBudget::forProfile(AXAppProfileRegistry::profile(c.family)));
    }
}

TEST(AXReadBudgetTest, bundleIdentifierGoesThroughTheFamilyRegistry)
{
    const AXReadBudget none = AXReadBudget::forBundleIdentifier(std::nullopt);
    EXPECT_EQ(none.maxDepth(), 4);
    EXPECT_EQ(none.maxChildrenPerNode(), 48);
    EXPECT_EQ(none.maxNodesVisited(), 64);
    EXPECT_EQ(none.contextWindow(), 2000);
    EXPECT_EQ(none.callCeiling(), 120ms);
    EXPECT_EQ(none.skippedRoles().size(), 12);
    EXPECT_TRUE(none.skippedRoles().contains(QStringLiteral("AXGrid")));

    const AXReadBudget terminal = AXReadBudget::forBundleIdentifier(QStringLiteral("org.gnome.Terminal"));
    EXPECT_EQ(terminal, AXReadBudget::forFamily(AXAppFamily::terminal));
    EXPECT_FALSE(terminal.allowsTreeWalk());
}

TEST(AXReadBudgetTest, equalityComparesEveryField)
{
    const AXReadBudget base(1, 2, 3, 4, 5ms, {QStringLiteral("AXMenu")});
    EXPECT_EQ(base, AXReadBudget(1, 2, 3, 4, 5ms, {QStringLiteral("AXMenu")}));
    EXPECT_FALSE(base == AXReadBudget(1, 2, 3, 4, 6ms, {QStringLiteral("AXMenu")}));
    EXPECT_FALSE(base == AXReadBudget(1, 2, 3, 4, 5ms, {QStringLiteral("AXMenuItem")}));
    EXPECT_FALSE(base == AXReadBudget(1, 2, 3, 5, 5ms, {QStringLiteral("AXMenu")}));
}

class AXReadBudgetDeadlineTest : public fdn::testing::FakeClockTest
{
};

TEST_F(AXReadBudgetDeadlineTest, callTimeoutIsTheSmallerOfTimeLeftAndCeiling)
{
    const AXReadBudget budget = AXReadBudget::forFamily(AXAppFamily::unknown);
    EXPECT_EQ(budget.callTimeout(AXReadDeadline::after(50ms, clock)), 50ms);
    EXPECT_EQ(budget.callTimeout(AXReadDeadline::after(2s, clock)), 120ms);
    EXPECT_EQ(budget.callTimeout(AXReadDeadline(clock.continuousNow(), clock)), 0ms);
}

TEST(AXReadTruncationTest, equalityComparesCaseAndPayload)
{
    EXPECT_EQ(T::depthCapReached(4), T::depthCapReached(4));
    EXPECT_FALSE(T::depthCapReached(4) == T::depthCapReached(6));
    EXPECT_FALSE(T::depthCapReached(4) == T::childCapReached(4));
    EXPECT_FALSE(T::transportFailed(AXFailure::Kind::timedOut) == T::transportFailed(AXFailure::Kind::notTrusted));
    EXPECT_FALSE(T::transportFailed(AXFailure::Kind::timedOut) == T::textUnavailable(AXFailure::Kind::timedOut));
    EXPECT_FALSE(T::textUnavailable(AXFailure::unexpected(1)) == T::textUnavailable(AXFailure::unexpected(2)));
    EXPECT_EQ(T(), T::deadlineExpired());
}

TEST(AXReadTruncationTest, onlyTransportFailuresAreRecordedAndOnlyOnce)
{
    using K = AXFailure::Kind;
    struct Case
    {
        AXFailure failure;
        bool recorded;
    };
    const Case cases[] = {
        {K::notTrusted, true},
        {K::cannotComplete, true},
        {K::timedOut, true},
        {K::apiDisabled, true},
        {AXFailure::unexpected(-25200), false},
        {AXFailure::unexpected(0), false},
        {K::attributeUnsupported, false},
        {K::noValue, false},
        {K::invalidElement, false},
        {K::staleReference, false},
        {K::illegalArgument, false},
        {K::notImplemented, false},
        {K::cancelled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.failure.kind()));
        AXReadTruncations list;
        recordTransportFailure(c.failure, list);
        recordTransportFailure(c.failure, list);
        EXPECT_EQ(list, c.recorded ? AXReadTruncations{T::transportFailed(c.failure)} : AXReadTruncations{});
    }
}

TEST(AXReadTruncationTest, capsAndDeadlineAreRecordedOnceInOrder)
{
    AXReadTruncations list;
    recordCap(T::nodeCapReached(64), list);
    recordDeadlineExpired(list);
    recordCap(T::depthCapReached(4), list);
    recordCap(T::nodeCapReached(64), list);
    recordCap(T::depthCapReached(6), list);
    recordDeadlineExpired(list);
    recordCap(T::textWindowClamped(2000), list); // not a cap
    EXPECT_EQ(
        list,
        (AXReadTruncations{T::nodeCapReached(64), T::deadlineExpired(), T::depthCapReached(4), T::depthCapReached(6)}));
}

TEST(AXReadTruncationTest, mergeAppendsMissingEntriesInTheirOrder)
{
    AXReadTruncations into{T::transportFailed(AXFailure::Kind::timedOut), T::deadlineExpired()};
    merge({T::deadlineExpired(), T::textWindowClamped(2000)}, into);
    EXPECT_EQ(into,
              (AXReadTruncations{T::transportFailed(AXFailure::Kind::timedOut), T::deadlineExpired(),
                                 T::textWindowClamped(2000)}));
}

TEST_F(AXReadBudgetDeadlineTest, aCallThatOutlivedTheDeadlineRecordsTheDeadlineFirst)
{
    const AXReadDeadline deadline = AXReadDeadline::after(50ms, clock);
    AXReadTruncations list;
    recordFailedCall(AXFailure::Kind::noValue, deadline, list);
    EXPECT_TRUE(list.isEmpty());
    recordFailedCall(AXFailure::Kind::cannotComplete, deadline, list);
    EXPECT_EQ(list, AXReadTruncations{T::transportFailed(AXFailure::Kind::cannotComplete)});

    list.clear();
    clock.advance(50ms);
    recordFailedCall(AXFailure::Kind::timedOut, deadline, list);
    EXPECT_EQ(list, (AXReadTruncations{T::deadlineExpired(), T::transportFailed(AXFailure::Kind::timedOut)}));
}

TEST(AXValueSnapshotOutcomeTest, onlySupersededDoesNotReflectARead)
{
    EXPECT_TRUE(reflectsRead(AXValueSnapshotOutcome::unchanged));
    EXPECT_TRUE(reflectsRead(AXValueSnapshotOutcome::changed));
    EXPECT_TRUE(reflectsRead(AXValueSnapshotOutcome::unreadable));
    EXPECT_FALSE(reflectsRead(AXValueSnapshotOutcome::superseded));
    EXPECT_EQ(rawValue(AXValueSnapshotOutcome::superseded), QStringLiteral("superseded"));
}

} // namespace
} // namespace AccessibilityKit
