#include "ShortcutsKit/gesture_detector.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

const QDateTime kStart = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
QDateTime at(double seconds)
{
    return kStart.addMSecs(qint64(seconds * 1000));
}

ShortcutIdentifier shortcut(const char* id = "key_40_mod_256")
{
    return ShortcutIdentifier{QString::fromLatin1(id), 40, 256, false};
}

RawKeyEvent report(RawKeyEvent::EventType type, double time, ShortcutIdentifier id = shortcut())
{
    return RawKeyEvent{type,
                       id,
                       id.keyCode,
                       id.modifiers,
                       at(time),
                       false,
                       QStringLiteral("org.example.editor"),
                       id.isDoubledModifier,
                       std::uint64_t(0x100108),
                       std::nullopt,
                       std::uint64_t(time * 1e9),
                       ShortcutDeliverySource::eventTap};
}

std::string describe(const ShortcutEvent& event)
{
    switch (event.action.kind()) {
    case ShortcutAction::Kind::holdStarted:
        return "holdStarted";
    case ShortcutAction::Kind::holdEnded:
        return "holdEnded(" + QString::number(*event.action.duration()).toStdString() + ")";
    case ShortcutAction::Kind::tap:
        return "tap";
    case ShortcutAction::Kind::doubleTap:
        return "doubleTap";
    }
    return "?";
}

QCoro::Task<void> finished(fdn::TaskHandle<void> handle)
{
    co_await handle.finished();
}

class GestureDetectorTest : public fdn::testing::FakeClockTest
{
protected:
    GestureDetectorTest()
    {
        m_events = fdn::testing::collect(detector->broadcaster().subscribe());
        fdn::testing::runUntilIdle(clock);
    }
    ~GestureDetectorTest() override
    {
        detector.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void down(double time, ShortcutIdentifier id = shortcut())
    {
        send(report(RawKeyEvent::EventType::keyDown, time, id));
    }
    void up(double time, ShortcutIdentifier id = shortcut()) { send(report(RawKeyEvent::EventType::keyUp, time, id)); }
    void send(const RawKeyEvent& event)
    {
        if (event.type == RawKeyEvent::EventType::keyDown)
            detector->handleKeyDownIsolated(event);
        else
            detector->handleKeyUpIsolated(event);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<ShortcutEvent> events()
    {
        fdn::testing::runUntilIdle(clock);
        return m_events.values();
    }
    std::vector<std::string> actions()
    {
        std::vector<std::string> out;
        for (const auto& event : events())
            out.push_back(describe(event));
        return out;
    }
    bool isIdle(const char* id = "key_40_mod_256")
    {
        return std::holds_alternative<GestureIdle>(detector->state(QString::fromLatin1(id)));
    }

    std::shared_ptr<testing::RecordingShortcutLogger> logger = std::make_shared<testing::RecordingShortcutLogger>();
    std::unique_ptr<ShortcutGestureDetector> detector = std::make_unique<ShortcutGestureDetector>(
        GestureThresholds{0.4, 0.4}, logger, fdn::mainExecutor(), clock);

private:
    fdn::testing::Collection<ShortcutEvent> m_events;
};

TEST_F(GestureDetectorTest, PressAndReleaseSequences)
{
    struct Step
    {
        bool isDown;
        double time;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"short press", {{true, 0}, {false, 0.1}}, {"holdStarted", "holdEnded(0.1)", "tap"}},
        {"release at the threshold is a hold", {{true, 0}, {false, 0.4}}, {"holdStarted", "holdEnded(0.4)"}},
        {"second press within the interval",
         {{true, 0}, {false, 0.1}, {true, 0.3}, {false, 0.35}, {true, 0.6}},
         {"holdStarted", "holdEnded(0.1)", "tap", "doubleTap", "holdStarted", "holdEnded(0.05)", "tap", "doubleTap",
          "holdStarted"}},
        {"second press after the interval",
         {{true, 0}, {false, 0.1}, {true, 0.51}},
         {"holdStarted", "holdEnded(0.1)", "tap", "holdStarted"}},
        {"repeats while held are absorbed",
         {{true, 0}, {true, 0.05}, {true, 0.1}, {false, 1}},
         {"holdStarted", "holdEnded(1)"}},
        {"key-up without key-down", {{false, 0}}, {}},
        {"release while waiting for a double tap",
         {{true, 0}, {false, 0.1}, {false, 0.2}},
         {"holdStarted", "holdEnded(0.1)", "tap"}},
    };
    for (const Case& c : cases) {
        detector = std::make_unique<ShortcutGestureDetector>(GestureThresholds{0.4, 0.4}, logger, fdn::mainExecutor(),
                                                             clock);
        const fdn::testing::Collection<ShortcutEvent> collected = fdn::testing::collect(
            detector->broadcaster().subscribe());
        fdn::testing::runUntilIdle(clock);
        for (const Step& step : c.steps)
            send(report(step.isDown ? RawKeyEvent::EventType::keyDown : RawKeyEvent::EventType::keyUp, step.time));
        fdn::testing::runUntilIdle(clock);
        std::vector<std::string> described;
        for (const ShortcutEvent& event : collected)
            described.push_back(describe(event));
        EXPECT_EQ(described, c.expected) << c.name;
    }
}

TEST_F(GestureDetectorTest, EventsCarryTheirTimesAndMetadata)
{
    down(0);
    up(0.1);
    clock.setWallTime(at(0.25));
    auto second = report(RawKeyEvent::EventType::keyDown, 0.25);
    second.deliverySource = ShortcutDeliverySource::carbonHotKey;
    send(second);
    auto release = report(RawKeyEvent::EventType::keyUp, 0.3);
    release.concurrentlyHeldKeyCodes = std::vector<int>{56};
    release.observedRawFlags = 0x20102;
    send(release);

    const auto all = events();
    ASSERT_EQ(all.size(), 7u);
    const ShortcutEvent& holdEnded = all[1];
    EXPECT_EQ(holdEnded.originTimestamp, at(0));
    EXPECT_EQ(holdEnded.timestamp, at(0.1));
    EXPECT_EQ(holdEnded.metadata.pressDuration, 0.1);
    EXPECT_EQ(holdEnded.metadata.tapCount, 1);
    const ShortcutEvent& tap = all[2];
    EXPECT_EQ(tap.metadata.pressDuration, std::nullopt);
    const ShortcutEvent& doubleTap = all[3];
    EXPECT_EQ(describe(doubleTap), "doubleTap");
    EXPECT_EQ(doubleTap.originTimestamp, at(0));
    EXPECT_EQ(doubleTap.timestamp, at(0.25));
    EXPECT_EQ(doubleTap.deliverySource, ShortcutDeliverySource::carbonHotKey);
    EXPECT_EQ(doubleTap.metadata.tapCount, 2);
    EXPECT_EQ(doubleTap.eventTimestampNs, std::uint64_t(0.25 * 1e9));
    const ShortcutEvent& secondRelease = all[5];
    EXPECT_EQ(secondRelease.deliverySource, ShortcutDeliverySource::carbonHotKey);
    EXPECT_EQ(secondRelease.metadata.observedRawFlags, std::uint64_t(0x20102));
    EXPECT_EQ(secondRelease.metadata.concurrentlyHeldKeyCodes, std::vector<int>{56});
    EXPECT_EQ(secondRelease.metadata.sourceApplication, QStringLiteral("org.example.editor"));
    EXPECT_NE(all[0].id, all[1].id);
    EXPECT_EQ(all[0].shortcut.id, shortcut().id);
}

TEST_F(GestureDetectorTest, TapTimeoutReturnsToIdleWithoutEmitting)
{
    down(0);
    up(0.1);
    EXPECT_FALSE(isIdle());
    clock.advance(390ms);
    EXPECT_FALSE(isIdle());
    clock.advance(10ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(isIdle());
    EXPECT_EQ(actions(), (std::vector<std::string>{"holdStarted", "holdEnded(0.1)", "tap"}));
}

TEST_F(GestureDetectorTest, ARunningTimeoutKeepsTheIntervalItStartedWith)
{
    down(0);
    up(0.1);
    detector->updateThresholds({0.2, 0.4});
    fdn::testing::runUntilIdle(clock);
    clock.advance(300ms);
    EXPECT_FALSE(isIdle());
    clock.advance(100ms);
    EXPECT_TRUE(isIdle());
}

TEST_F(GestureDetectorTest, RepeatFlagStartsAHoldWhenIdle)
{
    auto repeat = report(RawKeyEvent::EventType::keyDown, 0);
    repeat.isRepeat = true;
    send(repeat);
    const auto all = events();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(describe(all[0]), "holdStarted");
    EXPECT_TRUE(all[0].metadata.isRepeat);
}

TEST_F(GestureDetectorTest, DoubledModifierIsACompleteDoubleTapThatLeavesStateAlone)
{
    ShortcutIdentifier doubled{QStringLiteral("doubled_cmd"), 55, 256, true};
    down(0, doubled);
    up(0.05, doubled);
    EXPECT_TRUE(isIdle("doubled_cmd"));

    // The same id while held: the doubled press does not end the hold.
    send(report(RawKeyEvent::EventType::keyDown, 1, ShortcutIdentifier{doubled.id, 55, 256, false}));
    down(1.1, doubled);
    EXPECT_TRUE(std::holds_alternative<GestureHolding>(detector->state(doubled.id)));

    const auto all = events();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(describe(all[0]), "doubleTap");
    EXPECT_EQ(all[0].metadata.tapCount, 2);
    EXPECT_TRUE(all[0].metadata.isDoubledModifier);
    EXPECT_EQ(all[0].originTimestamp, at(0));
    EXPECT_EQ(describe(all[1]), "holdStarted");
    EXPECT_EQ(describe(all[2]), "doubleTap");
}

TEST_F(GestureDetectorTest, ShortcutsDoNotInfluenceEachOther)
{
    down(0, shortcut("a"));
    down(0.05, shortcut("b"));
    up(0.1, shortcut("a"));
    up(1, shortcut("b"));
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"holdStarted", "holdStarted", "holdEnded(0.1)", "tap", "holdEnded(0.95)"}));
}

TEST_F(GestureDetectorTest, OrphanKeyUpAndAnomalousHoldAreReported)
{
    up(0);
    down(1);
    up(1 + 7201);
    EXPECT_EQ(actions(), (std::vector<std::string>{"holdStarted", "holdEnded(7201)"}));
    const auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, QStringLiteral("orphan key-up summary"));
    EXPECT_EQ(lines[1].message, QStringLiteral("anomalous hold duration"));
}

TEST_F(GestureDetectorTest, ResetDuringAHoldMakesTheReleaseAnOrphan)
{
    down(0);
    fdn::testing::runTask(detector->reset(), clock);
    up(0.1);
    EXPECT_EQ(actions(), (std::vector<std::string>{"holdStarted"}));
    EXPECT_EQ(logger->lines().size(), 1u);
}

TEST_F(GestureDetectorTest, CancelledDoubleTapDoesNotComplete)
{
    down(0);
    up(0.1);
    fdn::testing::runTask(detector->cancelPendingDoubleTap(shortcut()), clock);
    EXPECT_TRUE(isIdle());
    down(0.2);
    EXPECT_EQ(actions(), (std::vector<std::string>{"holdStarted", "holdEnded(0.1)", "tap", "holdStarted"}));
    // Cancelling outside a waiting state changes nothing.
    fdn::testing::runTask(detector->cancelPendingDoubleTap(shortcut()), clock);
    EXPECT_TRUE(std::holds_alternative<GestureHolding>(detector->state(shortcut().id)));
}

TEST_F(GestureDetectorTest, ResetToIdleDropsPendingTimeouts)
{
    down(0);
    up(0.1);
    fdn::testing::runTask(detector->resetToIdle({shortcut().id}), clock);
    EXPECT_TRUE(isIdle());
    down(0.2);
    EXPECT_EQ(actions().back(), "holdStarted");
    EXPECT_EQ(actions().size(), 4u);
}

TEST_F(GestureDetectorTest, AsynchronousCallsHopOntoTheActorFromAnotherThread)
{
    fdn::EventLoopThread worker(QStringLiteral("gesture-test-worker"));
    auto work = [this]() -> QCoro::Task<void> {
        co_await detector->handleKeyDown(report(RawKeyEvent::EventType::keyDown, 0));
        co_await detector->handleKeyUp(report(RawKeyEvent::EventType::keyUp, 0.5));
    };
    auto handle = fdn::spawn(worker.executor(), std::move(work));
    fdn::testing::runTask(finished(handle), clock);
    EXPECT_EQ(actions(), (std::vector<std::string>{"holdStarted", "holdEnded(0.5)"}));
}

TEST(GestureThresholds, SystemIntervalIsClamped)
{
    EXPECT_EQ(GestureThresholds::fromDoubleClickInterval(0.5), (GestureThresholds{0.45, 0.4}));
    EXPECT_EQ(GestureThresholds::fromDoubleClickInterval(0.1), (GestureThresholds{0.2, 0.4}));
    EXPECT_EQ(GestureThresholds::fromDoubleClickInterval(0.3), (GestureThresholds{0.3, 0.4}));
    EXPECT_EQ(GestureThresholds::defaultThresholds(), (GestureThresholds{0.4, 0.4}));
}

} // namespace
} // namespace ShortcutsKit
