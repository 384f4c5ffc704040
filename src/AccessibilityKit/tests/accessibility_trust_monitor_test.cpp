#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <gtest/gtest.h>

#include <QThread>

#include <deque>

namespace AccessibilityKit {
namespace {

using testing::take;
using namespace std::chrono_literals;
using Reading = AccessibilityCapabilityReading;

// The monitor over scripted evidence: a system query, capability readings taken in order
// (unknown when none is left), an optional hold on every probe, and a fresh verdict.
class TrustMonitorTest : public fdn::testing::FakeClockTest
{
protected:
    // Tasks the test's monitors left behind end while what they call still exists.
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    std::unique_ptr<AccessibilityTrustMonitor> make(bool initial, AccessibilityTrustTimings timings = {})
    {
        query = initial;
        AccessibilityTrustDependencies d;
        d.isTrustedProbe = [this] {
            ++queries;
            return query;
        };
        d.now = [this] { return std::chrono::duration<double>(clock.uptimeNow().sinceOrigin).count(); };
        d.capabilityProbe = [this] { return probe(); };
        d.freshTrustVerdict = [this] { return fresh(); };
        d.promptForTrust = [this] { events.push_back("prompt"); };
        d.openSettings = [this] { events.push_back("settings"); };
        d.observeChanges = [this](std::function<void()> handler) {
            return changes.addObserver(QStringLiteral("changed"), nullptr, fdn::mainExecutor(),
                                       [handler](const fdn::Notification&) { handler(); });
        };
        d.probeQueue = queue;
        d.clock = &clock;
        d.log = TrustLog(sink);
        d.state = state;
        auto monitor = std::make_unique<AccessibilityTrustMonitor>(std::move(d), timings);
        fdn::testing::runUntilIdle(clock);
        return monitor;
    }

    QCoro::Task<Reading> probe()
    {
        ++probes;
        probeThreads.push_back(QThread::currentThread());
        if (hold) {
            const fdn::OneShot<Reading> gate = *hold;
            const std::optional<Reading> released = co_await gate.wait();
            co_return *released;
        }
        Reading reading = Reading::unknown;
        if (!readings.empty()) {
            reading = readings.front();
            readings.pop_front();
        }
        co_return reading;
    }

    QCoro::Task<std::optional<bool>> fresh()
    {
        ++verdicts;
        co_return verdict;
    }

    QStringList lines() const
    {
        QStringList texts;
        for (const auto& entry : sink->entries())
            texts.append(entry.text);
        return texts;
    }
    qsizetype count(const QString& text) const { return lines().count(text); }
    void clearLog() { sink->clear(); }
    void notifyChange() { changes.post(QStringLiteral("changed")); }
    // Past the recheck coalescing window.
    void later() { clock.advance(150ms); }

    bool query = false;
    int queries = 0;
    std::deque<Reading> readings;
    std::optional<fdn::OneShot<Reading>> hold;
    int probes = 0;
    std::vector<QThread*> probeThreads;
    std::optional<bool> verdict;
    int verdicts = 0;
    std::vector<std::string> events;
    fdn::NotificationCenter changes;
    std::shared_ptr<SystemLog::FakeSystemLog> sink = std::make_shared<SystemLog::FakeSystemLog>();
    std::shared_ptr<TrustProbeQueue> queue = std::make_shared<TrustProbeQueue>(fdn::mainExecutor());
    std::shared_ptr<AccessibilityTrustState> state = std::make_shared<AccessibilityTrustState>();
};

TEST_F(TrustMonitorTest, startsFromTheQueryMirrorsItAndArmsTheFittingWatcher)
{
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        clearLog();
        state->setGranted(!granted);
        auto monitor = make(granted);
        EXPECT_EQ(monitor->accessGranted(), granted);
        EXPECT_EQ(monitor->state(), state);
        EXPECT_EQ(state->isGranted(), granted);
        AccessibilityTrustMonitor::Tasks expected;
        expected.trustAudit = granted;
        expected.regrantWatch = !granted;
        EXPECT_EQ(monitor->tasks(), expected);
        const QStringList expectedLines = granted
            ? QStringList{QStringLiteral("init granted=true"),
                          QStringLiteral("trustAuditWatcher armed interval=30.0 seconds")}
            : QStringList{QStringLiteral("init granted=false"),
                          QStringLiteral("regrantWatcher armed grace=15.0 seconds interval=3.0 seconds")};
        EXPECT_EQ(lines(), expectedLines);
    }
}

TEST_F(TrustMonitorTest, rechecksWithinATenthOfASecondAreCoalesced)
{
    auto monitor = make(true);
    later();
    monitor->recheck();
    EXPECT_EQ(queries, 2);
    clock.advance(50ms);
    monitor->recheck();
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(count(QStringLiteral("recheck coalesced")), 1);
    clock.advance(100ms);
    monitor->recheck();
    EXPECT_EQ(queries, 3);
}

TEST_F(TrustMonitorTest, aGrantSeenByTheQueryIsPublishedOnceAndSwapsTheWatchers)
{
    auto monitor = make(false);
    fdn::AsyncStream<bool> updates = monitor->trustUpdates();
    query = true;
    later();
    monitor->recheck();
    later();
    monitor->recheck();
    EXPECT_TRUE(monitor->accessGranted());
    EXPECT_TRUE(state->isGranted());
    EXPECT_TRUE(lines().contains(QStringLiteral("recheck transition -> granted=true")));
    AccessibilityTrustMonitor::Tasks expected;
    expected.trustAudit = true;
    EXPECT_EQ(monitor->tasks(), expected);
    // The stream ends with the monitor: what it holds then is everything published.
    monitor.reset();
    EXPECT_EQ(fdn::testing::runTask(take(updates, 3), clock), (std::vector<bool>{false, true}));
}

TEST_F(TrustMonitorTest, aFalseQueryWhileGrantedIsConfirmedBeforeItCounts)
{
    struct Case
    {
        const char* name;
        Reading reading;
        std::optional<bool> verdict;
        bool revoked;
        int verdicts;
        const char* line;
    };
    const Case cases[] = {
        {"probe reads revoked", Reading::revoked, std::nullopt, true, 0, nullptr},
        {"probe reads granted", Reading::granted, std::nullopt, false, 0, "sticky-false disproven by capability probe"},
        {"inconclusive, no verdict", Reading::unknown, std::nullopt, false, 1,
         "sticky-false unconfirmed by fresh verdict -> holding granted"},
        {"inconclusive, verdict trusted", Reading::unknown, true, false, 1,
         "sticky-false unconfirmed by fresh verdict -> holding granted"},
        {"inconclusive, verdict untrusted", Reading::unknown, false, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        verdicts = 0;
        auto monitor = make(true);
        fdn::AsyncStream<bool> updates = monitor->trustUpdates();
        readings = {c.reading};
        verdict = c.verdict;
        query = false;
        later();
        monitor->recheck();
        // Nothing changes before the probe has answered.
        EXPECT_TRUE(monitor->accessGranted());
        EXPECT_TRUE(monitor->tasks().confirmRevocationProbe);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(monitor->accessGranted(), !c.revoked);
        EXPECT_EQ(monitor->staleTrueSuppression(), c.revoked);
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_FALSE(monitor->tasks().confirmRevocationProbe);
        EXPECT_EQ(monitor->tasks().regrantWatch, c.revoked);
        EXPECT_EQ(monitor->tasks().trustAudit, !c.revoked);
        if (c.line) {
            EXPECT_EQ(count(QString::fromLatin1(c.line)), 1);
        }
        monitor.reset();
        const std::vector<bool> expected = c.revoked ? std::vector<bool>{true, false} : std::vector<bool>{true};
        EXPECT_EQ(fdn::testing::runTask(take(updates, 3), clock), expected);
    }
}

TEST_F(TrustMonitorTest, afterARevocationATrueQueryIsStaleUntilTheProbeReadsGranted)
{
    auto monitor = make(true);
    monitor->noteObservedRevocation();
    ASSERT_FALSE(monitor->accessGranted());
    EXPECT_TRUE(lines().contains(QStringLiteral("noteObservedRevocation -> granted=false latch=true")));
    query = true;
    hold.emplace();
    later();
    monitor->recheck();
    fdn::testing::runUntilIdle(clock);
    later();
    monitor->recheck();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(count(QStringLiteral("recheck suppressed sticky-true -> capability probe")), 2);
    EXPECT_EQ(count(QStringLiteral("capability probe already in flight")), 1);
    EXPECT_EQ(probes, 1);
    EXPECT_FALSE(monitor->accessGranted());

    hold->resolve(Reading::granted);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(monitor->accessGranted());
    EXPECT_FALSE(monitor->staleTrueSuppression());
    EXPECT_TRUE(lines().contains(QStringLiteral("capability probe reading=granted cancelled=false")));
    EXPECT_TRUE(lines().contains(QStringLiteral("applyObservedGrant -> granted=true latch=false")));
}

TEST_F(TrustMonitorTest, oneFalseQueryClearsTheLatchAndALaterTrueQueryGrants)
{
    auto monitor = make(true);
    monitor->noteObservedRevocation();
    query = false;
    later();
    monitor->recheck();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(monitor->staleTrueSuppression());
    EXPECT_TRUE(lines().contains(QStringLiteral("recheck unchanged-ungranted -> capability probe")));
    query = true;
    later();
    monitor->recheck();
    EXPECT_TRUE(monitor->accessGranted());
}

TEST_F(TrustMonitorTest, transitionsThatMatchTheAnswerChangeAndPublishNothing)
{
    auto revoked = make(false);
    fdn::AsyncStream<bool> fromRevoked = revoked->trustUpdates();
    revoked->noteObservedRevocation();
    auto granted = make(true);
    fdn::AsyncStream<bool> fromGranted = granted->trustUpdates();
    readings = {Reading::granted};
    granted->setExpeditedRegrantWatch(true);
    granted->noteSuspectedRevocation();
    // The prober reads granted once, which must not publish.
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(revoked->staleTrueSuppression());
    revoked.reset();
    granted.reset();
    EXPECT_EQ(fdn::testing::runTask(take(fromRevoked, 2), clock), (std::vector<bool>{false}));
    EXPECT_EQ(fdn::testing::runTask(take(fromGranted, 2), clock), (std::vector<bool>{true}));
}

TEST_F(TrustMonitorTest, aBurstOfChangeNotificationsGivesOneRecheckAfterTheLastOne)
{
    auto monitor = make(true);
    const int before = queries;
    for (int i = 0; i < 5; ++i) {
        notifyChange();
        fdn::testing::runUntilIdle(clock);
        if (i < 4)
            clock.advance(100ms);
    }
    EXPECT_EQ(count(QStringLiteral("ax-change distributed notification")), 5);
    clock.advance(199ms);
    EXPECT_EQ(queries, before);
    EXPECT_TRUE(monitor->tasks().axChangeDebounce);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(queries, before + 1);
    EXPECT_FALSE(monitor->tasks().axChangeDebounce);
}

TEST_F(TrustMonitorTest, requestTrustOrOpenSettingsPromptsAndOpensOnlyWhileNotGranted)
{
    auto granted = make(true);
    later();
    granted->requestTrustOrOpenSettings();
    EXPECT_TRUE(events.empty());

    auto missing = make(false);
    later();
    const int before = queries;
    missing->requestTrustOrOpenSettings();
    EXPECT_EQ(events, (std::vector<std::string>{"prompt", "settings"}));
    // The second recheck falls in the first one's coalescing window.
    EXPECT_EQ(queries, before + 1);
    EXPECT_EQ(count(QStringLiteral("recheck coalesced")), 1);
}

TEST_F(TrustMonitorTest, theRegrantWatcherPollsAfterItsGraceAndGrants)
{
    AccessibilityTrustTimings timings;
    auto monitor = make(false, timings);
    readings = {Reading::unknown, Reading::revoked, Reading::granted};
    clock.advance(15s - 1ms);
    EXPECT_EQ(probes, 0);
    clock.advance(1ms);
    EXPECT_EQ(probes, 1);
    clock.advance(3s);
    EXPECT_EQ(probes, 2);
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(monitor->accessGranted());
    EXPECT_TRUE(lines().contains(QStringLiteral("regrantWatcher capability=granted cancelled=false")));
    EXPECT_FALSE(monitor->tasks().regrantWatch);
    clock.advance(10s);
    EXPECT_EQ(probes, 3);
}

// Waits count the time the machine slept: a grace that passed in sleep ends within a second of
// waking, not after another full grace of uptime.
TEST_F(TrustMonitorTest, timeAsleepCountsTowardsAWatchersWait)
{
    auto monitor = make(false);
    clock.advance(5s);
    clock.simulateSystemSleep(20s);
    EXPECT_EQ(probes, 0);
    clock.advance(1s);
    EXPECT_EQ(probes, 1);
}

TEST_F(TrustMonitorTest, expeditingTheRegrantWatchRestartsItsGrace)
{
    auto monitor = make(false);
    clock.advance(10s);
    monitor->setExpeditedRegrantWatch(true);
    monitor->setExpeditedRegrantWatch(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(count(QStringLiteral("setExpeditedRegrantWatch true granted=false")), 1);
    EXPECT_TRUE(lines().contains(QStringLiteral("regrantWatcher armed grace=2.0 seconds interval=1.0 seconds")));
    clock.advance(2s - 1ms);
    EXPECT_EQ(probes, 0);
    clock.advance(1ms);
    EXPECT_EQ(probes, 1);
    clock.advance(1s);
    EXPECT_EQ(probes, 2);
    // The old watcher's grace (15 s from the start) passes without a probe of its own.
    clock.advance(3s);
    EXPECT_EQ(probes, 5);
}

TEST_F(TrustMonitorTest, theSuspectedRevocationProberIsBounded)
{
    AccessibilityTrustTimings timings;
    timings.revokeProbeBudget = 0;
    auto idle = make(true, timings);
    idle->noteSuspectedRevocation();
    EXPECT_TRUE(idle->tasks().suspectedRevokeProbe);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(idle->tasks().suspectedRevokeProbe);
    idle.reset();

    timings.revokeProbeBudget = 3;
    timings.trustAuditInterval = 1h;
    auto monitor = make(true, timings);
    readings = {Reading::granted, Reading::unknown, Reading::granted, Reading::revoked};
    monitor->noteSuspectedRevocation();
    monitor->noteSuspectedRevocation();
    fdn::testing::runUntilIdle(clock);
    clock.advance(5s - 1ms);
    EXPECT_EQ(probes, 0);
    clock.advance(1ms);
    EXPECT_EQ(probes, 1);
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(monitor->tasks().suspectedRevokeProbe);
    EXPECT_TRUE(monitor->accessGranted());
    clock.advance(10s);
    EXPECT_EQ(probes, 3);

    // A revoked reading revokes at once.
    monitor->noteSuspectedRevocation();
    fdn::testing::runUntilIdle(clock);
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(monitor->accessGranted());
    EXPECT_TRUE(lines().contains(QStringLiteral("suspectedRevokeProber capability=revoked")));
    EXPECT_FALSE(monitor->tasks().suspectedRevokeProbe);
}

TEST_F(TrustMonitorTest, theTrustAuditRevokesOnARevokedReading)
{
    auto monitor = make(true);
    readings = {Reading::unknown, Reading::granted, Reading::revoked};
    clock.advance(60s);
    EXPECT_EQ(probes, 2);
    EXPECT_TRUE(monitor->accessGranted());
    clock.advance(30s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(monitor->accessGranted());
    EXPECT_TRUE(lines().contains(QStringLiteral("trustAuditWatcher capability=revoked -> revocation")));
    AccessibilityTrustMonitor::Tasks expected;
    expected.regrantWatch = true;
    EXPECT_EQ(monitor->tasks(), expected);
}

TEST_F(TrustMonitorTest, aDestroyedMonitorIsNeverCalledBack)
{
    auto monitor = make(false);
    monitor.reset();
    clock.advance(1min);
    EXPECT_EQ(probes, 0);

    // A probe already under way still completes and changes nothing.
    monitor = make(false);
    hold.emplace();
    query = false;
    later();
    monitor->recheck();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(probes, 1);
    monitor.reset();
    hold->resolve(Reading::granted);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(lines().contains(QStringLiteral("capability probe reading=granted cancelled=true")));
    EXPECT_FALSE(lines().contains(QStringLiteral("applyObservedGrant -> granted=true latch=false")));
}

// The probes run on the probe queue's thread; the answer changes on the main thread.
TEST_F(TrustMonitorTest, probesRunOffTheMainThread)
{
    fdn::EventLoopThread probeThread(QStringLiteral("trust-probe-test"));
    queue = std::make_shared<TrustProbeQueue>(probeThread.executor());
    readings = {Reading::granted};
    auto monitor = make(false);
    fdn::AsyncStream<bool> updates = monitor->trustUpdates();
    later();
    monitor->recheck();
    EXPECT_EQ(fdn::testing::runTask(take(updates, 2), {.autoAdvance = false, .clock = &clock}),
              (std::vector<bool>{false, true}));
    EXPECT_TRUE(monitor->accessGranted());
    ASSERT_EQ(probeThreads.size(), 1u);
    EXPECT_EQ(probeThreads.front(), probeThread.thread());
    monitor.reset();
    probeThread.stop();
}

} // namespace
} // namespace AccessibilityKit
