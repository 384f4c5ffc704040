#include "ShortcutsKit/tap_health_monitor.h"
#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/flags_changed_tap.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

class FakePort final : public TapPort
{
public:
    bool enabled = true;
    // Whether turning it on again works.
    bool canReenable = true;
    void setEnabled(bool on) override
    {
        if (!on || canReenable)
            enabled = on;
    }
    bool isEnabled() const override { return enabled; }
};

class FakeTapManager final : public TapHealthTapManager
{
public:
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::optional<fdn::ContinuousInstant> lastEvent;
    std::optional<fdn::ContinuousInstant> lastPassed;
    std::vector<std::string> calls;

    std::shared_ptr<TapPort> eventTap() const override { return port; }
    std::optional<fdn::ContinuousInstant> lastEventDate() const override { return lastEvent; }
    std::optional<fdn::ContinuousInstant> lastPassedEventDate() const override { return lastPassed; }
    void recreateTaps() override { calls.push_back("recreate"); }
    void stopMainTap() override { calls.push_back("stopMain"); }
    void stopFlagsChangedTap() override { calls.push_back("stopFlags"); }
};

class TapHealthMonitorTest : public fdn::testing::FakeClockTest
{
protected:
    TapHealthMonitorTest()
    {
        monitor->isActive = [this] { return active; };
        monitor->axProvider = [this] { return trusted; };
        monitor->isSecureInputActiveProvider = [this] { return secureInput; };
        monitor->systemKeyboardIdleProvider = [this] { return idle; };
        monitor->tapIsEnabledProvider = [](const std::shared_ptr<TapPort>& port) { return port->isEnabled(); };
        monitor->isAnyShortcutInProgress = [this] { return gestureInProgress; };
        monitor->onHealthEventProvider = [this] {
            return ShortcutsHealthEventHandler([this](const ShortcutsHealthEvent& event) { events.push_back(event); });
        };
        monitor->reapPhantomHeldKeys = [this]() -> QCoro::Task<void> {
            ++reaps;
            co_return;
        };
        monitor->onDeliveryPathsTornDown = [this] { manager->calls.push_back("tornDown"); };
        monitor->activeModifierPresses = [this] { return presses; };
        monitor->flagsStateProvider = [this] { return flags; };
        monitor->handleFlagsChanged = [this](std::uint64_t handed, int keyCode) -> QCoro::Task<void> {
            flagsChanges.push_back({handed, keyCode});
            presses.clear();
            co_return;
        };
    }
    ~TapHealthMonitorTest() override
    {
        monitor->stop();
        fdn::testing::runUntilIdle(clock);
    }

    // Health reports as "status|reason|secure".
    std::vector<std::string> reports() const
    {
        std::vector<std::string> out;
        for (const auto& event : events) {
            if (const auto* changed = std::get_if<ShortcutsHealthEvent::HealthChanged>(&event.value)) {
                out.push_back(changed->status.toStdString() + "|" + changed->reason.value_or(QString()).toStdString()
                              + "|" + (changed->secureInputActive ? "true" : "false"));
            }
        }
        return out;
    }
    std::vector<std::string> incidents() const
    {
        std::vector<std::string> out;
        for (const auto& line : logger->lines())
            out.push_back(line.message.toStdString());
        return out;
    }
    void check(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            monitor->runHealthCheck();
    }
    fdn::ContinuousInstant secondsAgo(double s) const
    {
        return clock.continuousNow() - std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(s));
    }

    bool active = true;
    bool trusted = true;
    bool secureInput = false;
    bool gestureInProgress = false;
    double idle = 0;
    int reaps = 0;
    std::uint64_t flags = 0;
    ActiveModifierPresses presses;
    std::vector<std::pair<std::uint64_t, int>> flagsChanges;
    std::vector<ShortcutsHealthEvent> events;
    std::shared_ptr<testing::RecordingShortcutLogger> logger = std::make_shared<testing::RecordingShortcutLogger>();
    std::shared_ptr<FakeTapManager> manager = std::make_shared<FakeTapManager>();
    std::shared_ptr<TapHealthMonitor> monitor = std::make_shared<TapHealthMonitor>(manager, logger, clock);
};

TEST_F(TapHealthMonitorTest, InactiveChecksDoNothingWhileTheLoopAndReapingGoOn)
{
    active = false;
    manager->port = nullptr;
    trusted = false;
    monitor->start();
    fdn::testing::runUntilIdle(clock);
    clock.advance(4s);
    EXPECT_EQ(reaps, 0);
    clock.advance(1s);
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reaps, 2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(manager->calls.empty());

    monitor->stop();
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reaps, 2);
}

TEST_F(TapHealthMonitorTest, TheLoopChecksEveryFiveSeconds)
{
    monitor->start();
    fdn::testing::runUntilIdle(clock);
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reports(), (std::vector<std::string>{"healthy||false"}));
    EXPECT_TRUE(monitor->isHealthCheckRunning());
}

TEST_F(TapHealthMonitorTest, AccessibilityLostAtTwoChecksInARowTearsTheTapsDown)
{
    trusted = false;
    check();
    EXPECT_EQ(reports(), (std::vector<std::string>{"healthy||false"}));
    EXPECT_TRUE(manager->calls.empty());
    check();
    EXPECT_EQ(reports().back(), "tap_disabled_no_ax|accessibility_revoked|false");
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"stopMain", "stopFlags", "tornDown"}));
    EXPECT_EQ(incidents(), (std::vector<std::string>{"accessibility revoked"}));
}

TEST_F(TapHealthMonitorTest, AMissingTapIsRebuiltAtTheSixthCheckOnlyWithTrust)
{
    manager->port = nullptr;
    trusted = false;
    check(6);
    EXPECT_TRUE(manager->calls.empty());
    trusted = true;
    check(5);
    EXPECT_TRUE(manager->calls.empty());
    check();
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"recreate"}));
    EXPECT_EQ(incidents(), (std::vector<std::string>{"orphaned tap rebuild"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(TapHealthMonitorTest, SecureInputIsReportedOnceAndItsEpisodeStartRecordedOnce)
{
    secureInput = true;
    check(3);
    EXPECT_EQ(reports(), (std::vector<std::string>{"secure_input_active|shortcuts_blocked|true"}));
    EXPECT_EQ(incidents(), (std::vector<std::string>{"secure input blocking shortcuts"}));
    EXPECT_TRUE(monitor->secureInputActiveSince());
    secureInput = false;
    check();
    EXPECT_FALSE(monitor->secureInputActiveSince());
    EXPECT_EQ(reports().back(), "healthy||false");
}

TEST_F(TapHealthMonitorTest, ADisabledTapIsReenabledThenRebuiltWhenItStaysDisabled)
{
    manager->port->enabled = false;
    check();
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"tap_disabled|event_tap_disabled|false", "healthy|tap_reenabled|false"}));
    EXPECT_EQ(incidents(), (std::vector<std::string>{"tap recovery succeeded"}));

    manager->port->enabled = false;
    check();
    EXPECT_EQ(reports().back(), "tap_recreation_requested|repeat_disable|false");
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"recreate"}));
    EXPECT_EQ(incidents().back(), "tap recovery failed");
}

TEST_F(TapHealthMonitorTest, AFailedReenableRebuilds)
{
    manager->port->enabled = false;
    manager->port->canReenable = false;
    check();
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"tap_disabled|event_tap_disabled|false",
                                        "tap_recreation_requested|reenable_failed|false"}));
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"recreate"}));
}

TEST_F(TapHealthMonitorTest, DeliveryWedgeNeedsAPassedEventWellAfterTheLastRegisteredInput)
{
    struct Case
    {
        double idle;
        std::optional<double> passedSecondsAgo;
        bool wedge;
    };
    const Case cases[] = {
        {40, 5, true},
        {40, 35, false},
        {40, std::nullopt, false},
        {29, 0, false},
    };
    for (const Case& c : cases) {
        manager->calls.clear();
        monitor->resetCounters();
        idle = c.idle;
        manager->lastPassed = c.passedSecondsAgo ? std::optional(secondsAgo(*c.passedSecondsAgo)) : std::nullopt;
        check();
        EXPECT_EQ(!manager->calls.empty(), c.wedge) << c.idle << " " << c.passedSecondsAgo.value_or(-1);
    }
}

TEST_F(TapHealthMonitorTest, ALastingWedgeIsRebuiltAMinuteApartAndReportedPersistentOnce)
{
    idle = 100;
    std::vector<std::string> rebuilds;
    for (int i = 0; i < 40; ++i) { // 200 s of checks every 5 s
        manager->lastPassed = secondsAgo(1);
        const auto before = manager->calls.size();
        check();
        if (manager->calls.size() > before)
            rebuilds.push_back(std::to_string(i * 5) + " " + reports().back());
        clock.advance(5s);
    }
    EXPECT_EQ(rebuilds,
              (std::vector<std::string>{
                  "0 tap_recreation_requested|delivery_wedged|false",
                  "60 tap_recreation_requested|delivery_wedged|false",
                  "120 tap_recreation_requested|delivery_wedged|false",
                  "180 tap_recreation_requested|delivery_wedged_persistent_retry|false",
              }));
    const auto all = reports();
    EXPECT_EQ(std::count(all.begin(), all.end(), "degraded|delivery_wedged_persistent|false"), 1);
    // The persistent report came at the first check after the third rebuild, inside the cooldown.
    const auto degraded = std::find(all.begin(), all.end(), "degraded|delivery_wedged_persistent|false");
    ASSERT_NE(degraded, all.end());
    EXPECT_EQ(*(degraded - 1), "tap_recreation_requested|delivery_wedged|false");
    const auto recorded = incidents();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "delivery wedge persistent"), 1);

    // Keyboard input registered again: the count starts over.
    idle = 1;
    check();
    EXPECT_EQ(monitor->consecutiveDeliveryWedgeRecreations(), 0);
}

TEST_F(TapHealthMonitorTest, ASilentTapWhileTheUserTypes)
{
    struct Case
    {
        const char* name;
        double idle;
        bool gesture;
        int checks;
        std::string lastReport;
        bool rebuilt;
    };
    const Case cases[] = {
        {"user idle", 35, false, 1, "healthy|user_idle|false", false},
        {"silent failure", 10, false, 1, "tap_recreation_requested|silent_failure|false", true},
        {"five vetoed checks end quietly", 10, true, 5, "", false},
        {"the sixth is forced", 10, true, 6, "tap_recreation_requested|shortcut_veto_capped|false", true},
    };
    for (const Case& c : cases) {
        manager->calls.clear();
        events.clear();
        monitor->lastReportedHealthStatus.reset();
        monitor->resetCounters();
        idle = c.idle;
        gestureInProgress = c.gesture;
        manager->lastEvent = secondsAgo(31);
        check(c.checks);
        EXPECT_EQ(reports().empty() ? std::string() : reports().back(), c.lastReport) << c.name;
        EXPECT_EQ(!manager->calls.empty(), c.rebuilt) << c.name;
    }
}

TEST_F(TapHealthMonitorTest, ARecentEventIsHealthy)
{
    manager->lastEvent = secondsAgo(30);
    idle = 10;
    check();
    EXPECT_EQ(reports(), (std::vector<std::string>{"healthy||false"}));
}

TEST_F(TapHealthMonitorTest, RepeatedReportsAreDeduplicated)
{
    monitor->reportHealth(QStringLiteral("healthy"), std::nullopt);
    monitor->reportHealth(QStringLiteral("healthy"), std::nullopt);
    monitor->reportHealth(QStringLiteral("healthy"), QStringLiteral("tap_recreated"));
    secureInput = true;
    monitor->reportHealth(QStringLiteral("healthy"), QStringLiteral("tap_recreated"));
    EXPECT_EQ(
        reports(),
        (std::vector<std::string>{"healthy||false", "healthy|tap_recreated|false", "healthy|tap_recreated|true"}));
}

TEST_F(TapHealthMonitorTest, AStaleModifierIsReleasedHalfASecondAfterItWasFirstFoundUp)
{
    presses.insert(EventModifierFlag::command,
                   ModifierPressState{ModifierPhysicalSide::left, false, false, false, false});
    flags = EventModifierFlag::command | 0x10; // only the right command bit
    monitor->startStaleKeyPollIfNeeded();
    fdn::testing::runUntilIdle(clock);
    clock.advance(250ms); // first finds it up
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(flagsChanges.empty());
    clock.advance(250ms); // 0.5 s after the first
    fdn::testing::runUntilIdle(clock);

    ASSERT_EQ(flagsChanges.size(), 1u);
    EXPECT_EQ(flagsChanges[0], (std::pair<std::uint64_t, int>{flags, -1}));
    ASSERT_EQ(events.size(), 1u);
    const auto* recovered = std::get_if<ShortcutsHealthEvent::StaleKeyRecovered>(&events[0].value);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->modifier, Modifier::command);
    EXPECT_EQ(recovered->side, KeySide::left);
    EXPECT_EQ(incidents(), (std::vector<std::string>{"stale modifier release synthesized"}));
    // The handling released the press: the poll ended itself.
    EXPECT_FALSE(monitor->isStaleKeyPollRunning());
}

TEST_F(TapHealthMonitorTest, WhichPressesCanBeStale)
{
    struct Case
    {
        const char* name;
        std::uint64_t flagBit;
        ModifierPressState press;
        std::uint64_t flags;
        bool stale;
    };
    const Case cases[] = {
        {"no side, left bit down",
         EventModifierFlag::option,
         {std::nullopt, false, false, false, false},
         0x80020,
         false},
        {"no side, right bit down",
         EventModifierFlag::option,
         {std::nullopt, false, false, false, false},
         0x80040,
         false},
        {"no side, neither bit", EventModifierFlag::option, {std::nullopt, false, false, false, false}, 0, true},
        {"right shift still down",
         EventModifierFlag::shift,
         {ModifierPhysicalSide::right, false, false, false, false},
         0x20004,
         false},
        {"virtual source", EventModifierFlag::command, {std::nullopt, false, false, false, true}, 0, false},
        {"fn", EventModifierFlag::function, {std::nullopt, false, false, false, false}, 0, false},
    };
    for (const Case& c : cases) {
        flagsChanges.clear();
        monitor->firstMissingObservation.clear();
        presses = ActiveModifierPresses{{c.flagBit, c.press}};
        flags = c.flags;
        fdn::testing::runTask(monitor->runStaleKeyPoll(), clock);
        clock.advance(500ms);
        fdn::testing::runTask(monitor->runStaleKeyPoll(), clock);
        EXPECT_EQ(!flagsChanges.empty(), c.stale) << c.name;
    }
}

TEST_F(TapHealthMonitorTest, ThePollStartsOnlyWithPressesAndStopsWhenTheyEnd)
{
    monitor->startStaleKeyPollIfNeeded();
    EXPECT_FALSE(monitor->isStaleKeyPollRunning());

    presses.insert(EventModifierFlag::shift,
                   ModifierPressState{ModifierPhysicalSide::left, false, false, false, false});
    flags = EventModifierFlag::shift | 0x2;
    monitor->startStaleKeyPollIfNeeded();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(monitor->isStaleKeyPollRunning());
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(monitor->isStaleKeyPollRunning());

    presses.clear();
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(monitor->isStaleKeyPollRunning());
    EXPECT_TRUE(flagsChanges.empty());
}

TEST_F(TapHealthMonitorTest, StoppingThePollForgetsFirstObservations)
{
    presses.insert(EventModifierFlag::control,
                   ModifierPressState{ModifierPhysicalSide::left, false, false, false, false});
    fdn::testing::runTask(monitor->runStaleKeyPoll(), clock);
    EXPECT_EQ(monitor->firstMissingObservation.size(), 1);
    monitor->stopStaleKeyPoll();
    EXPECT_TRUE(monitor->firstMissingObservation.isEmpty());
}

TEST_F(TapHealthMonitorTest, LoopsDoNotKeepTheMonitorAlive)
{
    std::weak_ptr<TapHealthMonitor> weak = monitor;
    monitor->start();
    presses.insert(EventModifierFlag::shift,
                   ModifierPressState{ModifierPhysicalSide::left, false, false, false, false});
    monitor->startStaleKeyPollIfNeeded();
    fdn::testing::runUntilIdle(clock);
    auto keep = std::make_shared<TapHealthMonitor>(manager, logger, clock);
    std::swap(keep, monitor);
    keep.reset();
    EXPECT_TRUE(weak.expired());
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reaps, 0);
}

TEST_F(TapHealthMonitorTest, WorksTheServicesTapManager)
{
    Platform::Keyboard::FakeKeyboardLayer keyboard;
    auto tapManager = std::make_shared<EventTapManager>(
        nullptr, std::make_shared<FlagsChangedTapContext>(nullptr, clock), keyboard, clock);
    auto real = std::make_shared<TapHealthMonitor>(TapHealthTapManager::of(tapManager), logger, clock);
    real->isActive = [] { return true; };
    real->axProvider = [this] { return trusted; };
    real->tapIsEnabledProvider = [](const std::shared_ptr<TapPort>& port) { return port->isEnabled(); };

    // No main tap for six checks: rebuilt.
    for (int i = 0; i < 6; ++i)
        real->runHealthCheck();
    EXPECT_TRUE(tapManager->eventTap());
    EXPECT_EQ(keyboard.liveTapCount(), 1);

    // Trust lost at two checks: both taps torn down.
    trusted = false;
    real->runHealthCheck();
    real->runHealthCheck();
    EXPECT_FALSE(tapManager->eventTap());
    EXPECT_EQ(keyboard.liveTapCount(), 0);
    tapManager->stopTapThreads();
}

} // namespace
} // namespace ShortcutsKit
