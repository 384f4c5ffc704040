#include "ShortcutsKit/event_tap_manager.h"

#include "ShortcutsKit/main_tap_callback.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"
#include "tap_test_support.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>
#include <tuple>

namespace ShortcutsKit {
namespace {

namespace Keyboard = Platform::Keyboard;
using Keyboard::EventType;
using Keyboard::KeyEvent;

constexpr int kK = 40;
constexpr int kSpace = 49;
constexpr int opt = CarbonModifier::option;
constexpr std::uint64_t leftOption = EventModifierFlag::option | NXDeviceModifierMask::leftOption;
constexpr std::uint64_t rightOption = EventModifierFlag::option | NXDeviceModifierMask::rightOption;
constexpr auto limit = std::chrono::seconds(5);

struct HealthEvent
{
    QString status;
    std::optional<QString> reason;
    std::optional<bool> secureInputActive;
    friend bool operator==(const HealthEvent&, const HealthEvent&) = default;
};

class EventTapManagerTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        manager.log = [this](const QString& message, EventTapManager::LogLevel level) {
            logLines.push_back({message, level});
        };
        manager.startEventProcessing = [this](fdn::AsyncStream<InternalEvent> stream) {
            streams.push_back(std::move(stream));
        };
        manager.stopEventProcessing = [this] { ++stops; };
        manager.emitHealthEvent =
            [this](const QString& status, std::optional<QString> reason, std::optional<bool> secure) {
            health.push_back({status, reason, secure});
        };
        manager.emitRegistrationFailure = [this](const QString& reason) { registrationFailures.push_back(reason); };
        manager.onDeferredKeyUp = [this](int keyCode, int mods, std::uint64_t flags) {
            deferred.push_back(InternalEvent::keyUp(keyCode, mods, flags, std::nullopt));
        };
        manager.onConsumedCombinationUnavailable = [this](int keyCode, int mods) {
            unavailable.push_back({keyCode, mods});
        };
        manager.tapContext()->setOnSideMismatchSuppressed(
            [this](Modifier modifier, KeySide expected, KeySide observed) {
            mismatches.push_back({modifier, expected, observed});
        });
    }

    void start()
    {
        manager.startMainTap();
        if (manager.eventTap())
            manager.startFlagsChangedTap();
    }

    // Everything the current stream carried, after the taps have settled and stopped.
    std::vector<InternalEvent> stopAndDrain()
    {
        EXPECT_TRUE(manager.waitForFlagsChangedTap(limit));
        manager.stopMainTap();
        manager.stopFlagsChangedTap();
        EXPECT_FALSE(streams.empty());
        return testing::drainNow(streams.back());
    }

    bool press(int keyCode, std::uint64_t flags, EventType type = EventType::keyDown)
    {
        const bool swallowed = keyboard.deliver(KeyEvent{type, keyCode, flags, false, 0, 0});
        EXPECT_TRUE(manager.waitForFlagsChangedTap(limit));
        return swallowed;
    }

    void consumeSpaceWithLeftOption()
    {
        manager.setConsumedCombinations(
            {ConsumedCombo{kSpace, opt}},
            ConsumedSpecStore{{ConsumedComboSpec::make(kSpace, opt, {{Modifier::option, KeySide::left}})}});
    }

    Keyboard::FakeKeyboardLayer keyboard;
    std::shared_ptr<ShortcutsKit::testing::RecordingShortcutLogger> logger =
        std::make_shared<ShortcutsKit::testing::RecordingShortcutLogger>();
    std::shared_ptr<FlagsChangedTapContext> flagsContext = std::make_shared<FlagsChangedTapContext>(logger, clock);
    EventTapManager manager{logger, flagsContext, keyboard, clock};

    std::vector<std::pair<QString, EventTapManager::LogLevel>> logLines;
    std::vector<fdn::AsyncStream<InternalEvent>> streams;
    int stops = 0;
    std::vector<HealthEvent> health;
    std::vector<QString> registrationFailures;
    std::vector<InternalEvent> deferred;
    std::vector<std::pair<int, int>> unavailable;
    std::vector<SideMismatch> mismatches;
};

TEST_F(EventTapManagerTest, RegisteredCombinationIsSwallowedAndEveryKeyReportedOnce)
{
    start();
    consumeSpaceWithLeftOption();
    EXPECT_EQ(keyboard.consumedCombinations(), (std::set<Keyboard::Combination>{{kSpace, opt}}));

    EXPECT_FALSE(press(58, leftOption, EventType::flagsChanged));
    EXPECT_TRUE(press(kSpace, leftOption));
    EXPECT_TRUE(press(kSpace, leftOption, EventType::keyUp));
    EXPECT_FALSE(press(58, 0, EventType::flagsChanged));
    EXPECT_FALSE(press(kK, 0));
    EXPECT_FALSE(press(kK, 0, EventType::keyUp));

    // The session view finds each key in the main tap's records: only modifier changes come
    // from it.
    const std::vector<InternalEvent> expected{
        InternalEvent::flagsChanged(leftOption, 58, std::nullopt),
        InternalEvent::observedNonModifierKeyDown(kSpace, opt, leftOption),
        InternalEvent::keyDown(kSpace, opt, leftOption, std::nullopt),
        InternalEvent::keyUp(kSpace, opt, leftOption, std::nullopt),
        InternalEvent::flagsChanged(0, 58, std::nullopt),
        InternalEvent::keyDown(kK, 0, 0, std::nullopt),
        InternalEvent::keyUp(kK, 0, 0, std::nullopt),
    };
    EXPECT_EQ(stopAndDrain(), expected);
    EXPECT_TRUE(mismatches.empty());
}

TEST_F(EventTapManagerTest, DescriptionsReachTheTapAndEveryLaterOne)
{
    manager.setCombinationDescriptions({{{kSpace, opt}, "Dictate while the keys are held"}});
    start();
    consumeSpaceWithLeftOption();
    const std::map<Keyboard::Combination, std::string> expected{{{kSpace, opt}, "Dictate while the keys are held"}};
    EXPECT_EQ(keyboard.combinationDescriptions(), expected);
    manager.recreateTaps();
    EXPECT_EQ(keyboard.combinationDescriptions(), expected);
}

TEST_F(EventTapManagerTest, BurstThatRunsAheadOfTheSessionViewIsReportedOnce)
{
    start();
    // Hold the session view's thread until the whole burst has passed the main tap.
    const auto flagsTap = std::dynamic_pointer_cast<ForwardedEventTap>(flagsContext->tapPort());
    ASSERT_NE(flagsTap, nullptr);
    std::binary_semaphore release{0};
    flagsTap->deliver([&] { release.acquire(); });
    const int keys[] = {kK, kSpace, 0, 1, 2};
    for (const int key : keys) {
        keyboard.deliver(KeyEvent{EventType::keyDown, key, 0, false, 0, 0});
        keyboard.deliver(KeyEvent{EventType::keyUp, key, 0, false, 0, 0});
    }
    release.release();

    std::vector<InternalEvent> expected;
    for (const int key : keys) {
        expected.push_back(InternalEvent::keyDown(key, 0, 0, std::nullopt));
        expected.push_back(InternalEvent::keyUp(key, 0, 0, std::nullopt));
    }
    EXPECT_EQ(stopAndDrain(), expected);
}

TEST_F(EventTapManagerTest, WrongSideReachesItsWindowAndIsReportedOnce)
{
    start();
    consumeSpaceWithLeftOption();
    EXPECT_FALSE(press(kSpace, rightOption));
    EXPECT_EQ(mismatches, (std::vector<SideMismatch>{{Modifier::option, KeySide::left, KeySide::right}}));
    EXPECT_TRUE(stopAndDrain().empty()) << "a consumed combination held with the wrong side is not reported";
}

TEST_F(EventTapManagerTest, FnHeldAsRightControlIsReportedWhenConsumed)
{
    start();
    manager.tapContext()->setConsumeFnKey(true);
    manager.setConsumedCombinations({ConsumedCombo{kSpace, CarbonModifier::fn}}, {});
    const std::uint64_t fn = EventModifierFlag::function;
    press(63, fn, EventType::flagsChanged);
    EXPECT_TRUE(press(kSpace, fn));
    press(kSpace, fn, EventType::keyUp);
    press(63, 0, EventType::flagsChanged);
    const std::vector<InternalEvent> events = stopAndDrain();
    const std::vector<InternalEvent> fromMainTap{
        InternalEvent::keyDown(63, 0, fn, std::nullopt),
        InternalEvent::observedNonModifierKeyDown(kSpace, CarbonModifier::fn, fn),
        InternalEvent::keyDown(kSpace, CarbonModifier::fn, fn, std::nullopt),
        InternalEvent::keyUp(kSpace, CarbonModifier::fn, fn, std::nullopt),
        InternalEvent::keyUp(63, 0, 0, std::nullopt),
    };
    std::vector<InternalEvent> keys;
    for (const InternalEvent& event : events) {
        if (!event.as<InternalEvent::FlagsChanged>())
            keys.push_back(event);
    }
    EXPECT_EQ(keys, fromMainTap);
}

TEST_F(EventTapManagerTest, GrabCountsFnFromTheHeldKeyBeforeTheRecordedStreamShowsIt)
{
    constexpr int leftArrow = 123;
    start();
    manager.setConsumedCombinations({ConsumedCombo{leftArrow, CarbonModifier::fn}}, {});
    // The grab fires on its own thread and can answer before the main tap has seen fn go down.
    EXPECT_TRUE(keyboard.deliver(KeyEvent{EventType::keyDown, leftArrow, EventModifierFlag::function, false, 0, 0}));
    EXPECT_TRUE(keyboard.deliver(KeyEvent{EventType::keyUp, leftArrow, EventModifierFlag::function, false, 0, 0}));
    EXPECT_FALSE(keyboard.deliver(KeyEvent{EventType::keyDown, leftArrow, 0, false, 0, 0}));
}

TEST_F(EventTapManagerTest, DuringAForeignGrabOnlyModifiersAndHotKeysComeOut)
{
    std::vector<Keyboard::ForeignGrab> grabs;
    std::vector<std::tuple<int, int, bool>> hotKeys;
    manager.onForeignGrabChanged = [&](const Keyboard::ForeignGrab& grab) { grabs.push_back(grab); };
    manager.onHotKey = [&](int keyCode, int mods, bool pressed) { hotKeys.emplace_back(keyCode, mods, pressed); };
    start();
    manager.setHotKeyCombinations({ConsumedCombo{kSpace, opt}});

    keyboard.beginForeignGrab(31337);
    EXPECT_EQ(manager.foreignGrab(), (Keyboard::ForeignGrab{true, 31337}));
    press(58, leftOption, EventType::flagsChanged);
    press(kSpace, leftOption);
    press(kSpace, leftOption, EventType::keyUp);
    press(kK, leftOption);
    press(kK, leftOption, EventType::keyUp);
    press(58, 0, EventType::flagsChanged);
    keyboard.endForeignGrab();

    EXPECT_EQ(grabs, (std::vector<Keyboard::ForeignGrab>{{true, 31337}, {}}));
    EXPECT_EQ(hotKeys, (std::vector<std::tuple<int, int, bool>>{{kSpace, opt, true}, {kSpace, opt, false}}));
    EXPECT_EQ(stopAndDrain(),
              (std::vector<InternalEvent>{InternalEvent::flagsChanged(leftOption, 58, std::nullopt),
                                          InternalEvent::flagsChanged(0, 58, std::nullopt)}))
        << "typed keys never reach the stream while another client holds the keyboard";
}

TEST_F(EventTapManagerTest, MissingPermissionLeavesNoTapNoStreamAndRecordsTheIncident)
{
    keyboard.setCanCreateTaps(false);
    EXPECT_FALSE(EventTapCapability::canCreateEventTap(keyboard));
    start();
    manager.startFlagsChangedTap();
    EXPECT_EQ(manager.eventTap(), nullptr);
    EXPECT_FALSE(manager.hasFlagsChangedTap());
    EXPECT_TRUE(streams.empty());
    EXPECT_EQ(keyboard.liveTapCount(), 0);
    EXPECT_EQ(logger->lines(),
              (std::vector<ShortcutLogLine>{{ShortcutLogCategory::eventTap, "tap creation failed", {}}}));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].first.toStdString(), "Failed to create session-level event tap (axProvider=false)");
    EXPECT_EQ(logLines[0].second, EventTapManager::LogLevel::error);
}

TEST_F(EventTapManagerTest, StoppingANeverStartedManagerOnlyEndsEventProcessing)
{
    manager.stopMainTap();
    manager.stopFlagsChangedTap();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(streams.empty());
}

TEST_F(EventTapManagerTest, LateCallbackAfterStopYieldsNothing)
{
    start();
    EventTapContext& context = *manager.tapContext();
    const std::shared_ptr<EventTapContext> keep = manager.tapContext();
    manager.stopMainTap();
    manager.stopFlagsChangedTap();
    EXPECT_EQ(keyboard.liveTapCount(), 0);
    EXPECT_EQ(mainTapCallback(&context, TapEvent{TapEventType::keyDown, kK}), TapVerdict::pass);
    EXPECT_EQ(flagsContext->callback(TapEvent{TapEventType::flagsChanged, 56, EventModifierFlag::shift}),
              TapVerdict::pass);
    EXPECT_TRUE(testing::drainNow(streams.back()).empty());
    EXPECT_EQ(stops, 1);
}

TEST_F(EventTapManagerTest, RecreateDeliversTheHeldBackKeyUpAndHandsANewStream)
{
    start();
    consumeSpaceWithLeftOption();
    // A remapper's key-up with other modifiers than the keyboard's is held back, and its press
    // stays in the re-dispatch table.
    flagsContext->recordHidKeyDown(0, kK, 0);
    flagsContext->callback(TapEvent{TapEventType::keyDown, kK, EventModifierFlag::command});
    flagsContext->recordHidKeyDown(0, kSpace, 0);
    flagsContext->callback(TapEvent{TapEventType::keyDown, kSpace, EventModifierFlag::command});
    flagsContext->recordHidKeyUp(0, kK, 0);
    flagsContext->callback(TapEvent{TapEventType::keyUp, kK, EventModifierFlag::command});
    ASSERT_TRUE(flagsContext->pendingDeferredKeyUp().has_value());
    EXPECT_EQ(flagsContext->redispatchedDownCount(), 1u);
    press(kK, 0);
    ASSERT_TRUE(manager.tapContext()->lastEventDate().has_value());

    manager.recreateTaps();

    EXPECT_EQ(deferred,
              (std::vector<InternalEvent>{
                  InternalEvent::keyUp(kK, CarbonModifier::command, EventModifierFlag::command, std::nullopt)}));
    EXPECT_FALSE(flagsContext->pendingDeferredKeyUp().has_value());
    EXPECT_EQ(flagsContext->redispatchedDownCount(), 0u);
    EXPECT_EQ(manager.tapContext()->lastEventDate(), std::nullopt);
    EXPECT_EQ(manager.tapContext()->lastPassedEventDate(), std::nullopt);
    EXPECT_EQ(health, (std::vector<HealthEvent>{{"healthy", QStringLiteral("tap_recreated"), std::nullopt}}));
    EXPECT_TRUE(registrationFailures.empty());
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(keyboard.liveTapCount(), 1);
    EXPECT_EQ(keyboard.consumedCombinations(), (std::set<Keyboard::Combination>{{kSpace, opt}}))
        << "the rebuilt tap swallows the same combinations";

    // The old stream ended with what it had; the new one carries what follows.
    EXPECT_FALSE(testing::drainNow(streams.front()).empty());
    EXPECT_TRUE(press(kSpace, leftOption));
    EXPECT_EQ(stopAndDrain(),
              (std::vector<InternalEvent>{
                  InternalEvent::observedNonModifierKeyDown(kSpace, opt, leftOption),
                  InternalEvent::keyDown(kSpace, opt, leftOption, std::nullopt),
              }));
}

TEST_F(EventTapManagerTest, FailedRecreateReportsRegistrationFailureAndDegraded)
{
    start();
    keyboard.setCanCreateTaps(false);
    manager.recreateTaps();
    EXPECT_EQ(manager.eventTap(), nullptr);
    EXPECT_EQ(registrationFailures, (std::vector<QString>{"tap_recreation_failed"}));
    EXPECT_EQ(health, (std::vector<HealthEvent>{{"degraded", QStringLiteral("tap_recreation_failed"), std::nullopt}}));
    EXPECT_EQ(keyboard.liveTapCount(), 0);
}

TEST_F(EventTapManagerTest, UnansweredActivationLetsTheKeyThroughAndCountsATimeout)
{
    start();
    consumeSpaceWithLeftOption();
    keyboard.timeOutNextActivation();
    EXPECT_FALSE(press(kSpace, leftOption));
    EXPECT_EQ(manager.tapContext()->timeoutCount(), 1);
    EXPECT_TRUE(manager.eventTap()->isEnabled());
    EXPECT_EQ(logger->lines(),
              (std::vector<ShortcutLogLine>{{ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "timeout"}}}}));
    EXPECT_TRUE(press(kSpace, leftOption)) << "the next press is swallowed again";
}

TEST_F(EventTapManagerTest, UserInputDisableStaysWhileAnotherClientHoldsTheKeyboard)
{
    start();
    keyboard.beginForeignGrab(31337);
    manager.eventTap()->setEnabled(false);
    mainTapCallback(manager.tapContext().get(), TapEvent{TapEventType::tapDisabledByUserInput});
    EXPECT_FALSE(manager.eventTap()->isEnabled());
    keyboard.endForeignGrab();
    mainTapCallback(manager.tapContext().get(), TapEvent{TapEventType::tapDisabledByUserInput});
    EXPECT_TRUE(manager.eventTap()->isEnabled());
    EXPECT_EQ(manager.tapContext()->userInputDisabledCount(), 2);
}

TEST_F(EventTapManagerTest, OwnersSecureInputQueryOutlivesTapStarts)
{
    manager.tapContext()->setSecureEventInputQuery([] { return true; });
    start();
    manager.recreateTaps();
    manager.eventTap()->setEnabled(false);
    mainTapCallback(manager.tapContext().get(), TapEvent{TapEventType::tapDisabledByUserInput});
    EXPECT_FALSE(manager.eventTap()->isEnabled());
}

TEST_F(EventTapManagerTest, CombinationHeldByAnotherClientIsReportedOnceAndObservedOnly)
{
    keyboard.setGrabUnavailable({kSpace, opt});
    start();
    consumeSpaceWithLeftOption();
    consumeSpaceWithLeftOption();
    EXPECT_EQ(unavailable, (std::vector<std::pair<int, int>>{{kSpace, opt}}));
    EXPECT_FALSE(press(kSpace, leftOption));
    const std::vector<InternalEvent> events = stopAndDrain();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), InternalEvent::keyDown(kSpace, opt, leftOption, std::nullopt));
}

using EventTapManagerLifetimeTest = fdn::testing::FakeClockTest;

TEST_F(EventTapManagerLifetimeTest, ManagerDroppedWithItsTapsRunningReleasesThemAndTheirContexts)
{
    Keyboard::FakeKeyboardLayer keyboard;
    auto flagsContext = std::make_shared<FlagsChangedTapContext>(nullptr, clock);
    const std::weak_ptr<FlagsChangedTapContext> weakFlags = flagsContext;
    std::weak_ptr<EventTapContext> weakContext;
    std::optional<fdn::AsyncStream<InternalEvent>> stream;
    {
        EventTapManager manager{nullptr, std::exchange(flagsContext, nullptr), keyboard, clock};
        manager.startEventProcessing = [&](fdn::AsyncStream<InternalEvent> started) { stream = std::move(started); };
        weakContext = manager.tapContext();
        manager.startMainTap();
        manager.startFlagsChangedTap();
        ASSERT_EQ(keyboard.liveTapCount(), 1);
        EXPECT_FALSE(keyboard.deliver(KeyEvent{EventType::keyDown, kK, 0, false, 0, 0}));
        EXPECT_TRUE(manager.waitForFlagsChangedTap(limit));
    }
    EXPECT_EQ(keyboard.liveTapCount(), 0);
    EXPECT_TRUE(weakContext.expired());
    // The flags-changed tap's thread lets go of its context as it ends.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!weakFlags.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weakFlags.expired());
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(testing::drainNow(*stream), (std::vector<InternalEvent>{InternalEvent::keyDown(kK, 0, 0, std::nullopt)}))
        << "the stream ends after what it carried";
}

} // namespace
} // namespace ShortcutsKit
