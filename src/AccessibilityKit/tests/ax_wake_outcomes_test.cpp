#include "AccessibilityKit/ax_wake_outcomes.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Kind = AXWakeOutcome::Kind;
using Ledger = AXWakeLedger;

const QString browser = QStringLiteral("chromium");
const Ledger::Instant t0{1000s};

AXWakeReport report(qint32 pid, AXWakeOutcome outcome, bool materialized = true, int attempts = 1)
{
    return AXWakeReport{pid, browser, outcome, materialized, attempts};
}

AXWakeTask someTask()
{
    auto body = []() -> QCoro::Task<AXWakeReport> { co_return AXWakeReport{}; };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QUuid startedToken(const Ledger::Decision& decision)
{
    const auto* start = std::get_if<Ledger::Start>(&decision);
    EXPECT_TRUE(start);
    return start ? start->token : QUuid();
}

// Starts and settles a wake of `pid` at `at`.
void settled(Ledger& ledger, qint32 pid, AXWakeOutcome outcome, Ledger::Instant at, bool materialized = true)
{
    const QUuid token = startedToken(ledger.decide(pid, browser, at));
    ledger.attach(someTask(), pid, token);
    ASSERT_TRUE(ledger.settle(report(pid, outcome, materialized), token, at));
}

TEST(AXWakeOutcomeTest, labelsAndAwakeness)
{
    struct Case
    {
        AXWakeOutcome outcome;
        const char* label;
        bool awake;
    };
    const QList<Case> cases = {
        {AXWakeOutcome::failed(AXFailure::Kind::timedOut), "failed(timedOut)", false},
        {AXWakeOutcome::failed(AXFailure::unexpected(-25200)), "failed(unexpected(-25200))", false},
        {AXWakeOutcome::failed(AXFailure::Kind::apiDisabled), "failed(apiDisabled)", false},
        {Kind::notEligible, "notEligible", false},
        {Kind::suppressed, "suppressed", false},
        {Kind::cached, "cached", false},
        {Kind::awake, "awake", true},
        {Kind::awakeWithoutMaterializedTree, "awakeWithoutMaterializedTree", true},
        {Kind::attributeRejected, "attributeRejected", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.label(), QLatin1String(c.label));
        EXPECT_EQ(c.outcome.isAwake(), c.awake) << c.label;
    }
    EXPECT_EQ(AXWakeOutcome::failed(AXFailure::unexpected(-1)), AXWakeOutcome::failed(AXFailure::unexpected(-1)));
    EXPECT_NE(AXWakeOutcome::failed(AXFailure::unexpected(-1)), AXWakeOutcome::failed(AXFailure::unexpected(-2)));
    EXPECT_NE(AXWakeOutcome(Kind::awake), AXWakeOutcome(Kind::cached));
    EXPECT_EQ(report(1, Kind::awake).outcomeLabel(), "awake");
}

TEST(AXWakeLedgerTest, aSettledReportIsReusedForItsTimeToLive)
{
    struct Case
    {
        AXWakeOutcome outcome;
        fdn::Duration ttl;
    };
    const QList<Case> cases = {{Kind::awake, 300s},
                               {Kind::awakeWithoutMaterializedTree, 300s},
                               {AXWakeOutcome::failed(AXFailure::Kind::timedOut), 30s}};
    for (const Case& c : cases) {
        Ledger ledger;
        settled(ledger, 7, c.outcome, t0, false);
        const Ledger::Decision reused = ledger.decide(7, QStringLiteral("other.id"), t0 + c.ttl - 1ms);
        ASSERT_TRUE(std::holds_alternative<Ledger::Cached>(reused)) << c.outcome.label().toStdString();
        EXPECT_EQ(std::get<Ledger::Cached>(reused).report,
                  (AXWakeReport{7, QStringLiteral("other.id"), Kind::cached, false, 0}));
        EXPECT_TRUE(std::holds_alternative<Ledger::Start>(ledger.decide(7, browser, t0 + c.ttl)));
    }
}

TEST(AXWakeLedgerTest, aRunningWakeIsJoinedOnlyWhileYoungAndAttached)
{
    Ledger ledger;
    const QUuid first = startedToken(ledger.decide(7, browser, t0));
    // Not attached yet: nothing to join, so a new start replaces it.
    const QUuid second = startedToken(ledger.decide(7, browser, t0 + 1s));
    EXPECT_NE(first, second);
    ledger.attach(someTask(), 7, first);
    EXPECT_FALSE(std::get<Ledger::InFlight>(ledger.entries().value(7)).attempt);

    const AXWakeTask running = someTask();
    ledger.attach(running, 7, second);
    EXPECT_TRUE(std::holds_alternative<Ledger::Join>(ledger.decide(7, browser, t0 + 10s + 999ms)));
    const QUuid third = startedToken(ledger.decide(7, browser, t0 + 11s));
    // The replaced wake's settle leaves the new entry alone.
    EXPECT_FALSE(ledger.settle(report(7, Kind::awake), second, t0 + 12s));
    EXPECT_TRUE(std::holds_alternative<Ledger::InFlight>(ledger.entries().value(7)));
    EXPECT_TRUE(ledger.settle(report(7, Kind::awake), third, t0 + 12s));
    EXPECT_TRUE(std::holds_alternative<Ledger::Settled>(ledger.entries().value(7)));
}

TEST(AXWakeLedgerTest, aRejectedBundleIsSuppressedForEveryProcessUntilItsTimeToLive)
{
    Ledger ledger;
    settled(ledger, 7, Kind::attributeRejected, t0);
    EXPECT_EQ(ledger.rejectedBundleIds().value(browser), t0);
    EXPECT_TRUE(std::holds_alternative<Ledger::Suppressed>(ledger.decide(8, browser, t0 + 599s)));
    EXPECT_FALSE(ledger.entries().contains(8));
    EXPECT_TRUE(std::holds_alternative<Ledger::Start>(ledger.decide(8, browser, t0 + 600s)));
    EXPECT_FALSE(ledger.rejectedBundleIds().contains(browser));
}

TEST(AXWakeLedgerTest, settleAndForgetOnlyTouchTheirOwnEntry)
{
    Ledger ledger;
    const QUuid token = startedToken(ledger.decide(7, browser, t0));
    ledger.forget(7);
    EXPECT_FALSE(ledger.settle(report(7, Kind::attributeRejected), token, t0));
    EXPECT_TRUE(ledger.entries().isEmpty());
    // A refusal that no longer owns its entry does not suppress the bundle.
    EXPECT_TRUE(ledger.rejectedBundleIds().isEmpty());
    settled(ledger, 7, Kind::awake, t0);
    EXPECT_FALSE(ledger.settle(report(7, Kind::awake), token, t0));
}

TEST(AXWakeOutcomeLedgerTest, recordsTheLastLabelPerBundle)
{
    AXWakeOutcomeLedger outcomes;
    outcomes.record(QStringLiteral("awake"), std::nullopt);
    EXPECT_EQ(outcomes.lastOutcome(std::nullopt), std::nullopt);
    EXPECT_EQ(outcomes.lastOutcome(browser), std::nullopt);
    outcomes.record(QStringLiteral("awake"), browser);
    outcomes.record(QStringLiteral("failed(timedOut)"), browser);
    EXPECT_EQ(outcomes.lastOutcome(browser), QStringLiteral("failed(timedOut)"));
    outcomes.forget(browser);
    EXPECT_EQ(outcomes.lastOutcome(browser), std::nullopt);
}

} // namespace
} // namespace AccessibilityKit
