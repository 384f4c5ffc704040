// The shortcut service end to end on the fake keyboard layer: scripted key events go through
// both taps, the service and the gesture detector; time is a fake clock.

#include "ShortcutsKit/shortcuts_service.h"

#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/tap_health_monitor.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/executor.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;
using Platform::Keyboard::EventType;
using Platform::Keyboard::FakeKeyboardLayer;
using Platform::Keyboard::KeyEvent;
namespace Flag = Platform::Keyboard::EventFlag;

constexpr int space = 49;
constexpr int keyA = 0;
constexpr int leftCommandKey = 55;
constexpr int rightCommandKey = 54;
constexpr int leftShiftKey = 56;
constexpr int fnKey = 63;
constexpr std::uint64_t leftCommandFlags = Flag::command | Flag::leftCommand;
constexpr std::uint64_t rightCommandFlags = Flag::command | Flag::rightCommand;
constexpr std::uint64_t leftShiftFlags = Flag::shift | Flag::leftShift;
constexpr int carbonCommand = 0x100;

struct Seen
{
    QString id;
    ShortcutAction::Kind kind;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    static const char* const names[] = {"tap", "doubleTap", "holdStarted", "holdEnded"};
    return out << seen.id.toStdString() << ":" << names[int(seen.kind)];
}

Seen seen(const char* id, ShortcutAction::Kind kind)
{
    return {QString::fromLatin1(id), kind};
}

template<typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

constexpr auto tap = ShortcutAction::Kind::tap;
constexpr auto doubleTap = ShortcutAction::Kind::doubleTap;
constexpr auto holdStarted = ShortcutAction::Kind::holdStarted;
constexpr auto holdEnded = ShortcutAction::Kind::holdEnded;

class ShortcutsServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        keyboard = std::make_shared<FakeKeyboardLayer>();
        service = ShortcutsService::create(
            keyboard, logger, [] { return true; }, GestureThresholds{0.3, 0.4}, *defaults, clock);
        service->setOnHealthEvent([this](const ShortcutsHealthEvent& event) { health.push_back(event); });
        collectEvents();
    }

    void TearDown() override
    {
        collector.cancel();
        service.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void collectEvents()
    {
        auto stream = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(service->events());
        auto* sink = &events;
        auto body = [stream, sink](std::stop_token token) -> QCoro::Task<void> {
            while (auto event = co_await stream->next(token))
                sink->push_back(*event);
        };
        collector = fdn::spawn(fdn::mainExecutor(), std::move(body));
    }

    void startWith(std::vector<KeyComboPtr> combos)
    {
        service->updateConsumedShortcuts(combos);
        service->start();
        ASSERT_TRUE(service->isActive());
        fdn::testing::runUntilIdle(clock);
    }

    void send(EventType type, int keyCode, std::uint64_t flags)
    {
        keyboard->setFlags(flags);
        if (type != EventType::flagsChanged)
            keyboard->setKeyDown(keyCode, type == EventType::keyDown);
        keyboard->deliver(KeyEvent{type, keyCode, flags, false, serverTime(), 4242});
        settle();
    }
    void down(int keyCode, std::uint64_t flags = 0) { send(EventType::keyDown, keyCode, flags); }
    void up(int keyCode, std::uint64_t flags = 0) { send(EventType::keyUp, keyCode, flags); }
    void flags(int keyCode, std::uint64_t flags) { send(EventType::flagsChanged, keyCode, flags); }

    // The flags-changed tap runs on a thread of its own.
    void settle()
    {
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(service->eventTapManager().waitForFlagsChangedTap(std::chrono::milliseconds(1000)));
        fdn::testing::runUntilIdle(clock);
    }

    void wait(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::uint64_t serverTime() const { return std::uint64_t(clock.uptimeNow().sinceOrigin.count()); }

    std::vector<Seen> seenEvents() const
    {
        std::vector<Seen> out;
        for (const auto& event : events)
            out.push_back({event.shortcut.id, event.action.kind()});
        return out;
    }

    std::shared_ptr<testing::RecordingShortcutLogger> logger = std::make_shared<testing::RecordingShortcutLogger>();
    std::shared_ptr<FakeKeyboardLayer> keyboard;
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::shared_ptr<ShortcutsService> service;
    std::vector<ShortcutEvent> events;
    std::vector<ShortcutsHealthEvent> health;
    fdn::TaskHandle<void> collector;
};

// --- Keys ---------------------------------------------------------------------------------

struct KeyScript
{
    const char* name;
    std::vector<std::pair<bool, fdn::Duration>> steps; // (down, wait after)
    std::vector<ShortcutAction::Kind> expected;
};

class KeyGestureTest : public ShortcutsServiceTest, public ::testing::WithParamInterface<KeyScript>
{
};

TEST_P(KeyGestureTest, CommandSpaceGesturesArriveAsDesigned)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    for (const auto& [isDown, after] : GetParam().steps) {
        if (isDown)
            down(space, leftCommandFlags);
        else
            up(space, leftCommandFlags);
        wait(after);
    }
    std::vector<Seen> expected;
    for (auto kind : GetParam().expected)
        expected.push_back(seen("key_49_mod_256", kind));
    std::vector<Seen> keyEvents;
    for (const auto& event : seenEvents())
        if (event.id.startsWith(QStringLiteral("key_")))
            keyEvents.push_back(event);
    EXPECT_EQ(keyEvents, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyGestureTest,
    ::testing::Values(KeyScript{"hold", {{true, 600ms}, {false, 1s}}, {holdStarted, holdEnded}},
                      KeyScript{"tap", {{true, 100ms}, {false, 1s}}, {holdStarted, holdEnded, tap}},
                      KeyScript{"doubleTap",
                                {{true, 80ms}, {false, 120ms}, {true, 80ms}, {false, 1s}},
                                {holdStarted, holdEnded, tap, doubleTap, holdStarted, holdEnded, tap}},
                      KeyScript{"twoTapsTooFarApart",
                                {{true, 80ms}, {false, 500ms}, {true, 80ms}, {false, 1s}},
                                {holdStarted, holdEnded, tap, holdStarted, holdEnded, tap}}),
    caseName<KeyScript>);

TEST_F(ShortcutsServiceTest, HoldDurationAndTapEventCarryTheKeysOwnMetadata)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    wait(500ms);
    up(space, leftCommandFlags);
    std::erase_if(events, [](const ShortcutEvent& event) { return event.shortcut.keyCode != space; });

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].deliverySource, ShortcutDeliverySource::eventTap);
    EXPECT_EQ(events[0].metadata.keyCode, space);
    EXPECT_EQ(events[0].metadata.modifiers, carbonCommand);
    ASSERT_TRUE(events[1].action.duration());
    EXPECT_NEAR(*events[1].action.duration(), 0.5, 0.001);
    EXPECT_TRUE(service->heldKeys().empty());
}

TEST_F(ShortcutsServiceTest, RecordingModeForgetsHeldKeysWithoutAReleaseEvent)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    ASSERT_EQ(service->heldKeys().size(), 1u);
    ASSERT_EQ(service->activeModifierPresses().size(), 1u);

    service->setRecordingActive(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->heldKeys().empty());
    EXPECT_TRUE(service->activeModifierPresses().empty());
    EXPECT_FALSE(service->eventTapManager().tapContext()->hasPendingStandaloneModifierTap());

    const auto before = seenEvents();
    service->setRecordingActive(false);
    fdn::testing::runUntilIdle(clock);
    up(space, leftCommandFlags);
    wait(1s);
    std::vector<Seen> after = seenEvents();
    after.erase(after.begin(), after.begin() + std::ptrdiff_t(before.size()));
    for (const auto& event : after)
        EXPECT_NE(event.id, QStringLiteral("key_49_mod_256")) << event;
}

TEST_F(ShortcutsServiceTest, DeferredKeyUpReleasesTheHeldKeyWithItsFlags)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    wait(500ms);
    // The flags-changed tap hands back a key-up it held: command is already up by then.
    service->eventTapManager().onDeferredKeyUp(space, 0, 0x100);
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(service->heldKeys().empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().shortcut.id, QStringLiteral("key_49_mod_256"));
    EXPECT_EQ(events.back().action.kind(), holdEnded);
}

struct ReapCase
{
    const char* name;
    fdn::Duration age;
    bool physicallyDown;
    bool reaped;
};

class PhantomReapTest : public ShortcutsServiceTest, public ::testing::WithParamInterface<ReapCase>
{
};

TEST_P(PhantomReapTest, OnlyOldKeysThatAreUpAreReaped)
{
    startWith({KeyCombo::make(keyA, 0)});
    down(keyA);
    // The key-up was lost.
    keyboard->setKeyDown(keyA, GetParam().physicallyDown);
    clock.advance(GetParam().age);
    service->reapPhantomHeldKeys();
    fdn::testing::runUntilIdle(clock);

    std::vector<ShortcutsHealthEvent::PhantomKeyReaped> reaped;
    for (const auto& event : health)
        if (const auto* phantom = std::get_if<ShortcutsHealthEvent::PhantomKeyReaped>(&event.value))
            reaped.push_back(*phantom);
    if (!GetParam().reaped) {
        EXPECT_EQ(service->heldKeys().size(), 1u);
        EXPECT_TRUE(reaped.empty());
        return;
    }
    EXPECT_TRUE(service->heldKeys().empty());
    ASSERT_EQ(reaped.size(), 1u);
    EXPECT_EQ(reaped[0].keyCode, keyA);
    EXPECT_EQ(reaped[0].ageSeconds, int(std::chrono::duration_cast<std::chrono::seconds>(GetParam().age).count()));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().action.kind(), holdEnded);
    EXPECT_EQ(events.back().metadata.observedRawFlags, std::optional<std::uint64_t>(0));
    ASSERT_FALSE(logger->lines().empty());
    EXPECT_EQ(logger->lines().back().message, QStringLiteral("phantom held key reaped"));
}

INSTANTIATE_TEST_SUITE_P(Ages, PhantomReapTest,
                         ::testing::Values(ReapCase{"old_and_up", 121s, false, true},
                                           ReapCase{"young", 119s, false, false},
                                           ReapCase{"old_but_down", 121s, true, false}),
                         caseName<ReapCase>);

// --- Modifiers ----------------------------------------------------------------------------

TEST_F(ShortcutsServiceTest, LoneCommandTapRecordsAStandaloneTapForTheInterval)
{
    startWith({});
    flags(leftCommandKey, leftCommandFlags);
    wait(50ms);
    flags(leftCommandKey, 0);

    ASSERT_TRUE(service->lastStandaloneModifierTap());
    EXPECT_TRUE(service->eventTapManager().tapContext()->hasPendingStandaloneModifierTap());
    wait(1s);
    EXPECT_EQ(seenEvents(),
              (std::vector<Seen>{seen("modifier_cmd", holdStarted), seen("modifier_cmd", holdEnded),
                                 seen("modifier_cmd", tap)}));
    EXPECT_FALSE(service->lastStandaloneModifierTap());
    EXPECT_FALSE(service->eventTapManager().tapContext()->hasPendingStandaloneModifierTap());
}

struct DoubleCase
{
    const char* name;
    int secondKey;
    std::uint64_t secondFlags;
    fdn::Duration gap;
    bool doubled;
};

class DoubledModifierTest : public ShortcutsServiceTest, public ::testing::WithParamInterface<DoubleCase>
{
};

TEST_P(DoubledModifierTest, SecondCleanPressOfTheSameSideWithinTheIntervalIsADoubledModifier)
{
    startWith({});
    flags(leftCommandKey, leftCommandFlags);
    wait(40ms);
    flags(leftCommandKey, 0);
    wait(GetParam().gap);
    flags(GetParam().secondKey, GetParam().secondFlags);
    wait(40ms);
    flags(GetParam().secondKey, 0);
    wait(1s);

    int doubled = 0;
    for (const auto& event : events)
        if (event.shortcut.id == QStringLiteral("doubled_cmd") && event.action.kind() == doubleTap)
            ++doubled;
    EXPECT_EQ(doubled, GetParam().doubled ? 1 : 0);
    // The second release of a double is dirty: nothing waits for a third.
    if (GetParam().doubled) {
        EXPECT_FALSE(service->lastStandaloneModifierTap());
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, DoubledModifierTest,
                         ::testing::Values(DoubleCase{"same_side", leftCommandKey, leftCommandFlags, 100ms, true},
                                           DoubleCase{"other_side", rightCommandKey, rightCommandFlags, 100ms, false},
                                           DoubleCase{"no_side", 0xFFFF, Flag::command, 100ms, true},
                                           DoubleCase{"too_late", leftCommandKey, leftCommandFlags, 350ms, false}),
                         caseName<DoubleCase>);

TEST_F(ShortcutsServiceTest, KeyWhileCommandIsHeldMakesItsReleaseDirty)
{
    startWith({});
    flags(leftCommandKey, leftCommandFlags);
    down(keyA, leftCommandFlags);
    up(keyA, leftCommandFlags);
    flags(leftCommandKey, 0);
    EXPECT_FALSE(service->lastStandaloneModifierTap());
    EXPECT_FALSE(service->eventTapManager().tapContext()->hasPendingStandaloneModifierTap());

    // So a clean tap right after it is a first tap, not the second of a double.
    wait(50ms);
    flags(leftCommandKey, leftCommandFlags);
    wait(40ms);
    flags(leftCommandKey, 0);
    wait(1s);
    for (const auto& event : seenEvents())
        EXPECT_NE(event.id, QStringLiteral("doubled_cmd")) << event;
}

TEST_F(ShortcutsServiceTest, CommandAndShiftMakeAMultiModifierCombinationThatEndsWithShift)
{
    startWith({});
    flags(leftCommandKey, leftCommandFlags);
    flags(leftShiftKey, leftCommandFlags | leftShiftFlags);
    EXPECT_EQ(service->activeMultiModifierCarbon(), std::optional<int>(768));
    wait(600ms);
    flags(leftShiftKey, leftCommandFlags);
    EXPECT_FALSE(service->activeMultiModifierCarbon());
    flags(leftCommandKey, 0);
    wait(1s);

    std::vector<Seen> combo;
    for (const auto& event : seenEvents())
        if (event.id == QStringLiteral("modonly_0_mod_768"))
            combo.push_back(event);
    EXPECT_EQ(combo, (std::vector<Seen>{seen("modonly_0_mod_768", holdStarted), seen("modonly_0_mod_768", holdEnded)}));
}

TEST_F(ShortcutsServiceTest, AKeyDuringACombinationKeepsANewOneFromStartingUntilAllAreUp)
{
    startWith({});
    flags(leftCommandKey, leftCommandFlags);
    flags(leftShiftKey, leftCommandFlags | leftShiftFlags);
    down(keyA, leftCommandFlags | leftShiftFlags);
    up(keyA, leftCommandFlags | leftShiftFlags);
    flags(58, leftCommandFlags | leftShiftFlags | Flag::option | Flag::leftOption);
    EXPECT_FALSE(service->activeMultiModifierCarbon());
    flags(58, leftCommandFlags | leftShiftFlags);
    EXPECT_FALSE(service->activeMultiModifierCarbon());
    flags(leftShiftKey, leftCommandFlags);
    flags(leftCommandKey, 0);
    flags(leftCommandKey, leftCommandFlags);
    flags(leftShiftKey, leftCommandFlags | leftShiftFlags);
    EXPECT_EQ(service->activeMultiModifierCarbon(), std::optional<int>(768));
}

struct FnCase
{
    const char* name;
    bool consumed;
};

class FnKeyTest : public ShortcutsServiceTest, public ::testing::WithParamInterface<FnCase>
{
};

TEST_P(FnKeyTest, FnIsReportedRawAndPressedAsKey63ExactlyOnce)
{
    std::vector<bool> raw;
    service->setOnRawFnKeyStateChanged([&raw](bool down) { raw.push_back(down); });
    service->setConsumeFnKey(GetParam().consumed);
    startWith({});
    flags(fnKey, Flag::function);
    EXPECT_EQ(service->heldKeys().size(), 1u);
    flags(fnKey, 0);
    wait(1s);

    EXPECT_EQ(raw, (std::vector<bool>{true, false}));
    EXPECT_TRUE(service->heldKeys().empty());
    // Consumed, the main tap reports fn as a key; otherwise the service does: never both.
    std::vector<Seen> fn;
    for (const auto& event : seenEvents())
        if (event.id == QStringLiteral("key_63_mod_0"))
            fn.push_back(event);
    EXPECT_EQ(fn,
              (std::vector<Seen>{seen("key_63_mod_0", holdStarted), seen("key_63_mod_0", holdEnded),
                                 seen("key_63_mod_0", tap)}));
}

INSTANTIATE_TEST_SUITE_P(Consumption, FnKeyTest,
                         ::testing::Values(FnCase{"not_consumed", false}, FnCase{"consumed", true}), caseName<FnCase>);

// --- Start, stop ---------------------------------------------------------------------------

TEST_F(ShortcutsServiceTest, StartWithoutTapsReportsTheTapUnavailable)
{
    keyboard->setCanCreateTaps(false);
    service->start();
    EXPECT_FALSE(service->isActive());
    ASSERT_EQ(health.size(), 1u);
    const auto* failed = std::get_if<ShortcutsHealthEvent::RegistrationFailed>(&health[0].value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, QStringLiteral("event_tap_unavailable"));
    // Nothing to try again where taps cannot be made at all.
    wait(10s);
    EXPECT_EQ(health.size(), 1u);
}

// Where taps can be made but one did not start (its threads could not, on a machine out of
// processes), it is tried again until one starts, and the shortcuts then work without another
// start; a stop ends the tries. The keyboard layer's tap fails in the fake; the session tap's
// thread fails for real, the test's process in a pids group with nothing to spare.
struct StartFailure
{
    const char* name;
    bool sessionTap;
};

class TapStartFailureTest : public ShortcutsServiceTest, public ::testing::WithParamInterface<StartFailure>
{
protected:
    void failStarts(bool fail)
    {
        if (!GetParam().sessionTap) {
            keyboard->setTapStartsFail(fail);
            return;
        }
        budget.reset();
        if (!fail)
            return;
        budget.emplace();
        ASSERT_TRUE(budget->leaveNoneSpare(::getpid())) << budget->error().toStdString();
    }
    void TearDown() override
    {
        budget.reset();
        ShortcutsServiceTest::TearDown();
    }

    std::optional<fdn::testing::ProcessBudget> budget;
};

TEST_P(TapStartFailureTest, ATapThatDidNotStartIsTriedAgainUntilOneStarts)
{
    service->updateConsumedShortcuts({KeyCombo::make(space, carbonCommand)});
    failStarts(true);
    service->start();
    service->stop();
    failStarts(false);
    wait(10s);
    EXPECT_FALSE(service->isActive()) << "tried again after a stop";

    failStarts(true);
    service->start();
    wait(5s);
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(keyboard->liveTapCount(), 0) << "a tap left running without the other";
    failStarts(false);
    wait(2s);
    ASSERT_TRUE(service->isActive());
    EXPECT_EQ(keyboard->liveTapCount(), 1);
    settle();
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    wait(100ms);
    up(space, leftCommandFlags);
    wait(1s);
    const std::vector<Seen> all = seenEvents();
    EXPECT_NE(std::find(all.begin(), all.end(), seen("key_49_mod_256", tap)), all.end());
}

INSTANTIATE_TEST_SUITE_P(Taps, TapStartFailureTest,
                         ::testing::Values(StartFailure{"keyboard_tap", false}, StartFailure{"session_tap", true}),
                         caseName<StartFailure>);

TEST_F(ShortcutsServiceTest, StopThenStartDeliversAgainWithAResetDetector)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    service->stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->heldKeys().empty());
    EXPECT_EQ(keyboard->liveTapCount(), 0);

    service->start();
    fdn::testing::runUntilIdle(clock);
    events.clear();
    up(space, leftCommandFlags);
    flags(leftCommandKey, 0);
    down(space, 0);
    wait(100ms);
    up(space, 0);
    wait(1s);
    for (const auto& event : seenEvents())
        EXPECT_NE(event.id, QStringLiteral("key_49_mod_256")) << event;
}

TEST_F(ShortcutsServiceTest, TheFrontmostApplicationIsAskedAtMostOnceASecond)
{
    QString frontmost = QStringLiteral("org.example.First");
    int asked = 0;
    service->setFrontmostApplicationProvider([&]() -> std::optional<QString> {
        ++asked;
        return frontmost;
    });
    startWith({KeyCombo::make(keyA, 0)});
    auto pressAndRelease = [this] {
        down(keyA);
        up(keyA);
    };

    pressAndRelease();
    frontmost = QStringLiteral("org.example.Second");
    wait(600ms);
    pressAndRelease();
    wait(500ms);
    pressAndRelease();

    std::vector<QString> applications;
    for (const auto& event : events)
        if (event.action.kind() == holdStarted)
            applications.push_back(event.metadata.sourceApplication.value_or(QString()));
    EXPECT_EQ(applications,
              (std::vector<QString>{QStringLiteral("org.example.First"), QStringLiteral("org.example.First"),
                                    QStringLiteral("org.example.Second")}));
    EXPECT_EQ(asked, 2);
}

TEST_F(ShortcutsServiceTest, SidedCombinationsCarryTheirRequiredSideBitsInSpecOrder)
{
    auto combo = KeyCombo::fromSpecs(
        space, {ModifierSpec(Modifier::command, KeySide::left), ModifierSpec(Modifier::option, KeySide::right)},
        std::nullopt, false);
    ASSERT_TRUE(combo);
    service->updateConsumedShortcuts({combo});

    const auto store = service->eventTapManager().tapContext()->consumedSpecStore();
    ASSERT_EQ(store.specs.size(), 1u);
    std::vector<std::uint64_t> masks;
    for (const auto& required : store.specs[0].requiredNXMaskBySpec)
        masks.push_back(required.mask);
    EXPECT_EQ(masks, (std::vector<std::uint64_t>{0x0008, 0x0040}));
}

TEST_F(ShortcutsServiceTest, ClosuresOutlivingTheServiceGiveTheirNeutralValue)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    keyboard->setIdleSeconds(12);
    auto inProgress = service->tapHealthMonitor().isAnyShortcutInProgress;
    auto idle = service->tapHealthMonitor().systemKeyboardIdleProvider;
    auto presses = service->tapHealthMonitor().activeModifierPresses;
    ASSERT_TRUE(inProgress());
    ASSERT_EQ(idle(), 12.0);
    ASSERT_EQ(presses().size(), 1);

    collector.cancel();
    service.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(inProgress());
    EXPECT_EQ(idle(), 0.0);
    EXPECT_TRUE(presses().isEmpty());
}

// --- The hot-key path during a foreign keyboard grab ---------------------------------------

TEST_F(ShortcutsServiceTest, ForeignGrabSwitchesToHotKeysAndSummarisesTheEpisode)
{
    std::vector<SecureInputEpisodeSummary> summaries;
    service->setOnSecureInputEpisodeEnd(
        [&summaries](const SecureInputEpisodeSummary& summary) { summaries.push_back(summary); });
    startWith({KeyCombo::make(space, carbonCommand), KeyCombo::make(keyA, 0x200),
               KeyCombo::modifierOnly(EventModifierFlags(0x100000 | 0x20000))});
    EXPECT_FALSE(service->isSecureInputActive());

    keyboard->beginForeignGrab(777);
    wait(500ms);
    EXPECT_TRUE(service->isSecureInputActive());
    EXPECT_EQ(service->carbonHotKeyRegistrar().registeredCount(), 1);

    events.clear();
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    wait(100ms);
    up(space, leftCommandFlags);
    flags(leftCommandKey, 0);
    // Typing that is no registered combination never reaches the service.
    down(keyA, 0);
    up(keyA, 0);
    wait(1s);

    std::vector<Seen> keyEvents;
    for (const auto& event : events)
        if (event.shortcut.id.startsWith(QStringLiteral("key_"))) {
            keyEvents.push_back({event.shortcut.id, event.action.kind()});
            EXPECT_EQ(event.deliverySource, ShortcutDeliverySource::carbonHotKey);
        }
    EXPECT_EQ(keyEvents,
              (std::vector<Seen>{seen("key_49_mod_256", holdStarted), seen("key_49_mod_256", holdEnded),
                                 seen("key_49_mod_256", tap)}));

    keyboard->endForeignGrab();
    wait(500ms);
    EXPECT_FALSE(service->isSecureInputActive());
    EXPECT_EQ(service->carbonHotKeyRegistrar().registeredCount(), 0);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].delivered, 2);
    EXPECT_EQ(summaries[0].rejected, 0);
    EXPECT_EQ(summaries[0].registeredCount, 1);
    EXPECT_EQ(summaries[0].ineligibleCount, 2);
    // The check that notices the grab also puts the hot keys in place.
    EXPECT_EQ(summaries[0].timeToReadyMs, std::optional<int>(0));
    EXPECT_GE(summaries[0].episodeDurationMs, 1500);

    // Back on the taps.
    events.clear();
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    up(space, leftCommandFlags);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().deliverySource, ShortcutDeliverySource::eventTap);
}

TEST_F(ShortcutsServiceTest, HotKeysAreInPlaceAsSoonAsTheForeignGrabBegins)
{
    std::vector<SecureInputEpisodeSummary> summaries;
    service->setOnSecureInputEpisodeEnd(
        [&summaries](const SecureInputEpisodeSummary& summary) { summaries.push_back(summary); });
    startWith({KeyCombo::make(space, carbonCommand)});

    // No poll has run yet: a press right after the prompt appears still gets through.
    keyboard->beginForeignGrab(777);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->carbonHotKeyRegistrar().registeredCount(), 1);
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    up(space, leftCommandFlags);
    flags(leftCommandKey, 0);
    std::vector<ShortcutDeliverySource> sources;
    for (const auto& event : events)
        if (event.shortcut.keyCode == space)
            sources.push_back(event.deliverySource);
    EXPECT_EQ(sources, std::vector<ShortcutDeliverySource>(3, ShortcutDeliverySource::carbonHotKey));

    keyboard->endForeignGrab();
    wait(500ms);
    EXPECT_EQ(service->carbonHotKeyRegistrar().registeredCount(), 0);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].delivered, 2);
}

TEST_F(ShortcutsServiceTest, WithoutAForeignGrabOnlyTheHealthCheckAsksForOne)
{
    int asked = 0;
    service->setSecureInputActiveProvider([&asked] {
        ++asked;
        return false;
    });
    startWith({KeyCombo::make(space, carbonCommand)});
    for (int i = 0; i < 4; ++i)
        wait(500ms);
    const int settled = asked;
    for (int i = 0; i < 20; ++i)
        wait(500ms);
    EXPECT_LE(asked - settled, int(10s / TapHealthMonitor::kHealthCheckPeriod));
}

TEST_F(ShortcutsServiceTest, AHotKeyReleasedJustBeforeTheGrabEndsIsStillDelivered)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    keyboard->beginForeignGrab(777);
    fdn::testing::runUntilIdle(clock);
    flags(leftCommandKey, leftCommandFlags);
    down(space, leftCommandFlags);
    ASSERT_EQ(service->heldKeys().size(), 1u);

    // The release comes while the grab is on; the grab has ended by the time it is handled.
    keyboard->setKeyDown(space, false);
    keyboard->deliver(KeyEvent{EventType::keyUp, space, leftCommandFlags, false, serverTime(), 4242});
    keyboard->endForeignGrab();
    settle();

    EXPECT_TRUE(service->heldKeys().empty());
    ASSERT_FALSE(events.empty());
    std::vector<Seen> hotKeyEvents;
    for (const auto& event : events)
        if (event.deliverySource == ShortcutDeliverySource::carbonHotKey)
            hotKeyEvents.push_back({event.shortcut.id, event.action.kind()});
    EXPECT_EQ(hotKeyEvents,
              (std::vector<Seen>{seen("key_49_mod_256", holdStarted), seen("key_49_mod_256", holdEnded),
                                 seen("key_49_mod_256", tap)}));
}

TEST_F(ShortcutsServiceTest, AnEpisodeAlreadyOnAtStartIsSummarisedOnItsOwnCounts)
{
    std::vector<SecureInputEpisodeSummary> summaries;
    service->setOnSecureInputEpisodeEnd(
        [&summaries](const SecureInputEpisodeSummary& summary) { summaries.push_back(summary); });
    startWith({KeyCombo::make(space, carbonCommand), KeyCombo::make(keyA, 0x200)});
    auto typeCommandSpace = [this] {
        flags(leftCommandKey, leftCommandFlags);
        down(space, leftCommandFlags);
        up(space, leftCommandFlags);
        flags(leftCommandKey, 0);
    };

    keyboard->beginForeignGrab(777);
    wait(500ms);
    typeCommandSpace();
    keyboard->endForeignGrab();
    wait(500ms);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].delivered, 2);

    // A grab that begins while the service is stopped is an episode from the next start, counted
    // on its own.
    service->stop();
    keyboard->beginForeignGrab(778);
    wait(300ms);
    service->start();
    fdn::testing::runUntilIdle(clock);
    wait(700ms);
    keyboard->endForeignGrab();
    wait(500ms);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1].delivered, 0);
    EXPECT_EQ(summaries[1].registeredCount, 1);
    EXPECT_EQ(summaries[1].ineligibleCount, 1);
    EXPECT_EQ(summaries[1].timeToReadyMs, std::optional<int>(0));
    // Its end is noticed by the second check after the start.
    EXPECT_EQ(summaries[1].episodeDurationMs, 1000);
}

} // namespace
} // namespace ShortcutsKit
