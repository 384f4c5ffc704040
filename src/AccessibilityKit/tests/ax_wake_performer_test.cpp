#include "AccessibilityKit/ax_wake_performer.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXWakeOutcome::Kind;

const QString browserBus = QStringLiteral(":1.20");
const qint32 browserPid = 200;
const Bus::ElementHandle browserApp{browserBus, QStringLiteral("/org/a11y/atspi/accessible/root")};
const Bus::ElementHandle browserField{browserBus, QStringLiteral("/field")};

AXWakeRequest request(qint32 pid = browserPid)
{
    return AXWakeRequest{pid, QStringLiteral("chromium"), AXWakeContext::demand};
}

QCoro::Task<bool> hold(fdn::Duration duration, fdn::Clock& clock)
{
    co_await clock.sleep(duration);
    co_return true;
}

class AXWakePerformerTest : public fdn::testing::FakeClockTest
{
protected:
    AXWakePerformerTest() { bus.addApplication(browserPid, browserBus); }
    void TearDown() override
    {
        // A jammed lane ends with its test, not in the next one or as a leak.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(2));
        fdn::testing::runUntilIdle(clock);
    }

    // Pauses are recorded, not slept; the hook scripts the application between probes.
    static QCoro::Task<void> recordPause(AXWakePerformerTest* test, fdn::Duration pause)
    {
        test->pauses.append(pause);
        if (test->onPause)
            test->onPause(int(test->pauses.size()));
        co_return;
    }
    AXSystemWakePerformer::Sleeper recordingSleeper()
    {
        return [this](fdn::Duration pause) { return recordPause(this, pause); };
    }
    AXWakeReport wake(AXSystemWakePerformer& performer, AXWakeRequest asked = request())
    {
        return fdn::testing::runTask(performer.perform(asked), clock);
    }
    AXWakeReport wake(AXWakeRequest asked = request()) { return wake(performer, asked); }
    // Keeps `application`'s lane busy for `duration`.
    void jamLane(const QString& application, fdn::Duration duration)
    {
        AXLaneRegistry::Work<bool> work = [this, duration]() { return hold(duration, clock); };
        jam = fdn::spawn(fdn::mainExecutor(), [this, application, work]() {
            return lanes.run<bool>(AXCallTarget::Lane{application}, 1h, work);
        });
        fdn::testing::runUntilIdle(clock);
    }
    int callCount(const QString& operation) const
    {
        int count = 0;
        for (const Bus::FakeAccessibilityBus::Call& call : bus.calls())
            count += call.operation == operation ? 1 : 0;
        return count;
    }

    QList<fdn::Duration> pauses;
    std::function<void(int)> onPause;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXSystemWakePerformer performer{bus, lanes, AXWakeRitual(), recordingSleeper()};
    fdn::TaskHandle<std::optional<bool>> jam;
};

TEST_F(AXWakePerformerTest, checksTheFlagWithoutSettingItAndFindsTheFocusedElement)
{
    bus.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), browserField);
    EXPECT_EQ(wake(), (AXWakeReport{browserPid, QStringLiteral("chromium"), Kind::awake, true, 1}));
    EXPECT_EQ(pauses, QList<fdn::Duration>{50ms});
    EXPECT_EQ(callCount(QStringLiteral("isEnabled")), 1);
    EXPECT_EQ(bus.requestTrustCount(), 0);
    EXPECT_EQ(callCount(QStringLiteral("setAttributeValue")), 0);
    for (const Bus::FakeAccessibilityBus::Call& call : bus.calls())
        EXPECT_EQ(call.timeout, 500ms) << call.operation.toStdString();
    EXPECT_EQ(lanes.laneState(browserBus)->inFlight, 0);
}

TEST_F(AXWakePerformerTest, probesWithGrowingPausesUntilTheTreeAppears)
{
    struct Case
    {
        const char* name;
        std::function<void(Bus::FakeAccessibilityBus&, int)> script;
        AXWakeReport expected;
        QList<fdn::Duration> pauses;
    };
    const QList<fdn::Duration> allPauses = {50ms, 100ms, 200ms, 400ms, 800ms};
    const QList<Case> cases =
        {
            {"focus on the third probe",
             [](Bus::FakeAccessibilityBus& fake, int pause) {
        if (pause == 3)
            fake.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), browserField);
             },
             {browserPid, QStringLiteral("chromium"), Kind::awake, true, 1},
             {50ms, 100ms, 200ms}},
            {"stays empty",
             {},
             {browserPid, QStringLiteral("chromium"), Kind::awakeWithoutMaterializedTree, false, 1},
             allPauses},
            {"answers a value that is no element",
             [](Bus::FakeAccessibilityBus& fake,
                int) { fake.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), QStringLiteral("text")); },
             {browserPid, QStringLiteral("chromium"), Kind::awakeWithoutMaterializedTree, false, 1},
             allPauses},
    };
    for (const Case& c : cases) {
        bus.addApplication(browserPid, browserBus);
        bus.setFailure(browserApp, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
        pauses.clear();
        onPause = [this, script = c.script](int pause) {
            if (script)
                script(bus, pause);
        };
        EXPECT_EQ(wake(), c.expected) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
    }
}

TEST_F(AXWakePerformerTest, anApplicationThatRegistersDuringTheProbesIsFound)
{
    bus.removeApplication(browserBus);
    bus.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), browserField);
    onPause = [this](int pause) {
        if (pause == 2)
            bus.addApplication(browserPid, browserBus);
    };
    EXPECT_EQ(wake(), (AXWakeReport{browserPid, QStringLiteral("chromium"), Kind::awake, true, 1}));
    EXPECT_EQ(pauses, (QList<fdn::Duration>{50ms, 100ms}));
}

TEST_F(AXWakePerformerTest, anApplicationTheBusDoesNotKnowStaysEmpty)
{
    EXPECT_EQ(wake(request(999)),
              (AXWakeReport{999, QStringLiteral("chromium"), Kind::awakeWithoutMaterializedTree, false, 1}));
    EXPECT_EQ(pauses.size(), 5);
}

TEST_F(AXWakePerformerTest, failsWithApiDisabledWhileApplicationsAreNotAskedToExposeThemselves)
{
    for (const std::optional<bool> enabled : {std::optional<bool>(false), std::optional<bool>()}) {
        bus.setEnabled(enabled);
        EXPECT_EQ(wake(),
                  (AXWakeReport{browserPid, QStringLiteral("chromium"),
                                AXWakeOutcome::failed(AXFailure::Kind::apiDisabled), false, 1}));
    }
    EXPECT_TRUE(pauses.isEmpty());
    EXPECT_EQ(callCount(QStringLiteral("copyAttributeValue")), 0);
    EXPECT_EQ(bus.requestTrustCount(), 0);
}

TEST_F(AXWakePerformerTest, aWriteStepThatMissesItsBudgetTimesOut)
{
    bus.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), browserField);
    jamLane(browserBus, 10s);
    const fdn::ContinuousInstant start = clock.continuousNow();
    EXPECT_EQ(wake(),
              (AXWakeReport{browserPid, QStringLiteral("chromium"), AXWakeOutcome::failed(AXFailure::Kind::timedOut),
                            false, 1}));
    EXPECT_EQ(clock.continuousNow() - start, 750ms);
    // The abandoned write step is never started.
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(jam.isFinished());
    EXPECT_EQ(callCount(QStringLiteral("isEnabled")), 0);
}

TEST_F(AXWakePerformerTest, anUnansweredRegistryTimesOutBeforeAnyWrite)
{
    jamLane(bus.systemWideElement().busName, 10s);
    EXPECT_EQ(wake(),
              (AXWakeReport{browserPid, QStringLiteral("chromium"), AXWakeOutcome::failed(AXFailure::Kind::timedOut),
                            false, 0}));
}

TEST_F(AXWakePerformerTest, ownProcessIsRefusedOnTheMainThreadAfterEveryAllowedWrite)
{
    const AXWakeReport report = wake(request(ownProcessIdentifier()));
    EXPECT_EQ(report,
              (AXWakeReport{ownProcessIdentifier(), QStringLiteral("chromium"), Kind::attributeRejected, false, 3}));
    EXPECT_EQ(pauses, (QList<fdn::Duration>{120ms, 120ms}));
    EXPECT_TRUE(bus.calls().isEmpty());
    EXPECT_EQ(lanes.laneState(bus.systemWideElement().busName), std::nullopt);
}

TEST_F(AXWakePerformerTest, ritualBoundsTheWritesAndTheProbes)
{
    const AXWakeRitual once(0.5F, 750ms, 0, 120ms, {});
    EXPECT_EQ(once.manualAccessibilityAttempts, 1);
    AXSystemWakePerformer noProbe{bus, lanes, once, recordingSleeper()};
    bus.setAttribute(browserApp, QStringLiteral("AXFocusedUIElement"), browserField);
    EXPECT_EQ(wake(noProbe),
              (AXWakeReport{browserPid, QStringLiteral("chromium"), Kind::awakeWithoutMaterializedTree, false, 1}));
    EXPECT_EQ(callCount(QStringLiteral("copyAttributeValue")), 0);
    EXPECT_EQ(wake(noProbe, request(ownProcessIdentifier())).attempts, 1);
    EXPECT_TRUE(pauses.isEmpty());

    AXWakeRitual none;
    none.manualAccessibilityAttempts = 0;
    AXSystemWakePerformer refusing{bus, lanes, none, recordingSleeper()};
    const qsizetype callsBefore = bus.calls().size();
    EXPECT_EQ(wake(refusing),
              (AXWakeReport{browserPid, QStringLiteral("chromium"), Kind::attributeRejected, false, 0}));
    EXPECT_EQ(bus.calls().size(), callsBefore);
}

TEST_F(AXWakePerformerTest, theStandardSleeperPausesOnTheClock)
{
    AXSystemWakePerformer sleeping{bus, lanes, {}, AXSystemWakePerformer::clockSleeper(clock)};
    const fdn::ContinuousInstant start = clock.continuousNow();
    EXPECT_EQ(wake(sleeping).outcome, Kind::awakeWithoutMaterializedTree);
    EXPECT_EQ(clock.continuousNow() - start, 1550ms);
}

} // namespace
} // namespace AccessibilityKit
