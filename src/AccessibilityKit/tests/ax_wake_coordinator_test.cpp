#include "AccessibilityKit/ax_wake_coordinator.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXWakeOutcome::Kind;

const QString browser = QStringLiteral("chromium");
const QString electronApp = QStringLiteral("code");

// Each wake takes `duration` on `clock` and ends with `outcome`.
class ScriptedPerformer final : public AXWakePerforming
{
public:
    explicit ScriptedPerformer(fdn::Clock& clock) : clock(clock) {}
    QCoro::Task<AXWakeReport> perform(AXWakeRequest request) override
    {
        requests.append(request);
        const AXWakeReport report = reportFor(request);
        co_await clock.sleep(duration);
        co_return report;
    }
    AXWakeReport reportFor(const AXWakeRequest& request) const
    {
        return AXWakeReport{request.pid, request.bundleId, outcome, outcome.kind() == Kind::awake, 1};
    }

    fdn::Clock& clock;
    QList<AXWakeRequest> requests;
    AXWakeOutcome outcome = Kind::awake;
    fdn::Duration duration = 1s;
};

class AXWakeCoordinatorTest : public fdn::testing::FakeClockTest
{
protected:
    using Call = fdn::TaskHandle<AXWakeReport>;

    Call request(qint32 pid, std::optional<QString> bundleId, AXWakeContext context = AXWakeContext::demand)
    {
        auto body = [this, pid, bundleId, context]() { return coordinator.requestWake(pid, bundleId, context); };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    }
    static QCoro::Task<AXWakeReport> valueOf(Call call) { co_return co_await call.value(); }
    // The answer once every wake in flight has ended.
    AXWakeReport answer(qint32 pid, std::optional<QString> bundleId, AXWakeContext context = AXWakeContext::demand)
    {
        return fdn::testing::runTask(valueOf(request(pid, std::move(bundleId), context)), clock);
    }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<ScriptedPerformer> performer = std::make_shared<ScriptedPerformer>(clock);
    AXWakeOutcomeLedger outcomes;
    AXWakeCoordinator coordinator{performer, outcomes, AXWakeTimings(), AXWakeCoordinator::clockNow(clock)};
};

TEST_F(AXWakeCoordinatorTest, wakesOnlyWhatTheProfileAllowsInTheContext)
{
    struct Case
    {
        std::optional<QString> bundleId;
        AXWakeContext context;
        AXWakeOutcome outcome;
    };
    const QList<Case> cases = {
        {std::nullopt, AXWakeContext::demand, Kind::notEligible},
        {browser, AXWakeContext::appActivation, Kind::notEligible},
        {QStringLiteral("libreoffice-writer"), AXWakeContext::demand, Kind::notEligible},
        {QStringLiteral("org.gnome.Terminal"), AXWakeContext::demand, Kind::notEligible},
        {browser, AXWakeContext::demand, Kind::awake},
        {electronApp, AXWakeContext::appActivation, Kind::awake},
    };
    qint32 pid = 10;
    for (const Case& c : cases) {
        const AXWakeReport report = answer(++pid, c.bundleId, c.context);
        EXPECT_EQ(report.outcome, c.outcome) << c.bundleId.value_or("(none)").toStdString();
        EXPECT_EQ(report.pid, pid);
        EXPECT_EQ(report.bundleId, c.bundleId);
        if (report.outcome == Kind::notEligible) {
            EXPECT_EQ(report.attempts, 0);
            EXPECT_FALSE(coordinator.ledger().entries().contains(pid));
        }
    }
    ASSERT_EQ(performer->requests.size(), 2);
    EXPECT_EQ(performer->requests[1], (AXWakeRequest{pid, electronApp, AXWakeContext::appActivation}));
}

TEST_F(AXWakeCoordinatorTest, requestsForOneProcessJoinTheRunningWake)
{
    const Call first = request(7, browser);
    const Call twin = request(7, browser);
    fdn::testing::runUntilIdle(clock);
    advance(500ms);
    const Call second = request(7, browser);
    const Call other = request(8, browser);
    fdn::testing::runUntilIdle(clock);
    advance(500ms);
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    const AXWakeReport expected{7, browser, Kind::awake, true, 1};
    EXPECT_EQ(fdn::testing::runTask(valueOf(first), clock), expected);
    EXPECT_EQ(fdn::testing::runTask(valueOf(second), clock), expected);
    EXPECT_EQ(fdn::testing::runTask(valueOf(twin), clock), expected);
    EXPECT_EQ(performer->requests.size(), 2);
    EXPECT_FALSE(other.isFinished());
    advance(500ms);
    EXPECT_EQ(fdn::testing::runTask(valueOf(other), clock).pid, 8);
    EXPECT_EQ(coordinator.lastOutcome(browser), QStringLiteral("awake"));
}

TEST_F(AXWakeCoordinatorTest, recentResultsAreReusedForTheirTimeToLive)
{
    struct Case
    {
        AXWakeOutcome outcome;
        fdn::Duration ttl;
    };
    const QList<Case> cases = {{Kind::awake, 300s},
                               {Kind::awakeWithoutMaterializedTree, 300s},
                               {AXWakeOutcome::failed(AXFailure::Kind::apiDisabled), 30s}};
    qint32 pid = 10;
    for (const Case& c : cases) {
        ++pid;
        performer->outcome = c.outcome;
        const AXWakeReport woken = answer(pid, browser);
        EXPECT_EQ(woken.outcome, c.outcome);
        advance(c.ttl - 1ms);
        EXPECT_EQ(answer(pid, browser), (AXWakeReport{pid, browser, Kind::cached, woken.isTreeMaterialized, 0}));
        advance(1ms);
        const qsizetype before = performer->requests.size();
        EXPECT_EQ(answer(pid, browser).outcome, c.outcome);
        EXPECT_EQ(performer->requests.size(), before + 1) << c.outcome.label().toStdString();
    }
}

TEST_F(AXWakeCoordinatorTest, anApplicationThatRefusesIsSuppressedForEveryProcess)
{
    performer->outcome = Kind::attributeRejected;
    EXPECT_EQ(answer(7, browser).outcome, Kind::attributeRejected);
    performer->outcome = Kind::awake;
    advance(599s);
    EXPECT_EQ(answer(8, browser), (AXWakeReport{8, browser, Kind::suppressed, false, 0}));
    EXPECT_EQ(coordinator.lastOutcome(browser), QStringLiteral("attributeRejected"));
    EXPECT_TRUE(coordinator.ledger().rejectedBundleIds().contains(browser));
    // Forgetting the process keeps the bundle suppressed.
    fdn::testing::runTask(coordinator.forget(7), clock);
    EXPECT_EQ(answer(7, browser).outcome, Kind::suppressed);
    advance(1s);
    EXPECT_EQ(answer(8, browser).outcome, Kind::awake);
    EXPECT_EQ(coordinator.lastOutcome(browser), QStringLiteral("awake"));
}

TEST_F(AXWakeCoordinatorTest, aForgottenProcessWakesAgainAndItsRunningWakeOnlyRecordsItsLabel)
{
    answer(7, browser);
    fdn::testing::runTask(coordinator.forget(7), clock);
    EXPECT_FALSE(coordinator.ledger().entries().contains(7));
    performer->outcome = Kind::attributeRejected;
    const Call running = request(7, browser);
    fdn::testing::runUntilIdle(clock);
    advance(100ms);
    fdn::testing::runTask(coordinator.forget(7), clock);
    advance(1s);
    EXPECT_EQ(fdn::testing::runTask(valueOf(running), clock).outcome, Kind::attributeRejected);
    EXPECT_EQ(performer->requests.size(), 2);
    EXPECT_FALSE(coordinator.ledger().entries().contains(7));
    EXPECT_TRUE(coordinator.ledger().rejectedBundleIds().isEmpty());
    EXPECT_EQ(coordinator.lastOutcome(browser), QStringLiteral("attributeRejected"));
}

TEST_F(AXWakeCoordinatorTest, lastOutcomeIsAbsentUntilAWakeOfTheBundleEnds)
{
    EXPECT_EQ(coordinator.lastOutcome(std::nullopt), std::nullopt);
    answer(7, std::nullopt);
    answer(7, browser, AXWakeContext::appActivation);
    EXPECT_EQ(coordinator.lastOutcome(browser), std::nullopt);
}

QCoro::Task<bool> hold(fdn::Clock& clock, fdn::Duration duration)
{
    co_await clock.sleep(duration);
    co_return true;
}

TEST(AXWakeCoordinatorSystemTest, aHungApplicationsWakeIsRecordedAsTimedOut)
{
    fdn::FakeClock clock;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    const QString browserBus = QStringLiteral(":1.30");
    bus.addApplication(300, browserBus);
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXWakeOutcomeLedger outcomes;
    AXWakeCoordinator coordinator{bus, lanes, AXWakeRitual(), outcomes, clock};
    // Another caller's call holds the application's lane.
    AXLaneRegistry::Work<bool> work = [&clock] { return hold(clock, 1h); };
    auto jam = [&lanes, browserBus, work]() { return lanes.run<bool>(AXCallTarget::Lane{browserBus}, 2h, work); };
    const auto held = fdn::spawn(fdn::mainExecutor(), std::move(jam));
    fdn::testing::runUntilIdle(clock);

    const AXWakeReport report = fdn::testing::runTask(coordinator.requestWake(300, browser, AXWakeContext::demand),
                                                      clock);
    EXPECT_EQ(report, (AXWakeReport{300, browser, AXWakeOutcome::failed(AXFailure::Kind::timedOut), false, 1}));
    EXPECT_EQ(coordinator.lastOutcome(browser), QStringLiteral("failed(timedOut)"));
    EXPECT_EQ(outcomes.lastOutcome(browser), QStringLiteral("failed(timedOut)"));
    clock.advance(2h);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(held.isFinished());
}

} // namespace
} // namespace AccessibilityKit
