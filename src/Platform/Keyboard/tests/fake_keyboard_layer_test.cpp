// The fake keyboard layer behaves as the X11 one does where consumers can tell: a consumed press
// is withheld with its repeats and release, foreign grabs hide typing, hot keys still come.

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <gtest/gtest.h>

#include <limits>

namespace Platform::Keyboard {
namespace {

constexpr int space = 49;
constexpr int keyA = 0;
constexpr std::uint64_t rightControlHeld = EventFlag::function;
constexpr std::uint64_t leftControlHeld = EventFlag::control | EventFlag::leftControl;

KeyEvent key(EventType type, int keyCode, std::uint64_t flags, bool autorepeat = false)
{
    return KeyEvent{.type = type, .keyCode = keyCode, .flags = flags, .autorepeat = autorepeat};
}

TEST(KeyboardEventTest, ModifierKeysGiveTheirSideBitsAndRightControlIsFnOnly)
{
    struct Case
    {
        int keyCode;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {KeyCode::leftCommand, EventFlag::command | EventFlag::leftCommand},
        {KeyCode::rightCommand, EventFlag::command | EventFlag::rightCommand},
        {KeyCode::leftShift, EventFlag::shift | EventFlag::leftShift},
        {KeyCode::rightShift, EventFlag::shift | EventFlag::rightShift},
        {KeyCode::leftOption, EventFlag::option | EventFlag::leftOption},
        {KeyCode::rightOption, EventFlag::option | EventFlag::rightOption},
        {KeyCode::leftControl, EventFlag::control | EventFlag::leftControl},
        {KeyCode::fn, EventFlag::function},
        {KeyCode::capsLock, 0},
        {space, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modifierFlagOfKey(c.keyCode), c.flags) << c.keyCode;
    EXPECT_TRUE(isModifierKey(KeyCode::capsLock));
    EXPECT_FALSE(isModifierKey(space));
}

TEST(KeyboardEventTest, CarbonMaskKeepsFnApartFromShift)
{
    EXPECT_EQ(carbonModifiersOf(EventFlag::function), CarbonMask::fn);
    EXPECT_EQ(carbonModifiersOf(EventFlag::shift | EventFlag::rightShift), CarbonMask::shift);
    EXPECT_EQ(carbonModifiersOf(EventFlag::command | EventFlag::option | EventFlag::control | EventFlag::capsLock),
              CarbonMask::command | CarbonMask::option | CarbonMask::control);
}

TEST(KeyboardEventTest, TimestampIsServerMillisecondsInNanosecondsUpToTheWrap)
{
    EXPECT_EQ(timestampNsFromServerTime(1234), 1'234'000'000u);
    EXPECT_EQ(timestampNsFromServerTime(std::numeric_limits<std::uint32_t>::max()), 4'294'967'295'000'000u);
}

struct ConsumeCase
{
    const char* name;
    bool answer;
    bool withheld;
};

class FakeConsumeTest : public testing::TestWithParam<ConsumeCase>
{
};

TEST_P(FakeConsumeTest, TheGrabAnswerDecidesPressRepeatsAndReleaseAlike)
{
    FakeKeyboardLayer layer;
    std::vector<KeyEvent> asked;
    std::vector<KeyEvent> seen;
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent& event) { seen.push_back(event); };
    handlers.shouldConsume = [&](const KeyEvent& event) {
        asked.push_back(event);
        return GetParam().answer;
    };
    auto tap = layer.startEventTap("ShortcutsKit.MainEventTap", handlers);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});

    const KeyEvent press = key(EventType::keyDown, space, rightControlHeld);
    EXPECT_EQ(layer.deliver(press), GetParam().withheld);
    EXPECT_EQ(layer.deliver(key(EventType::keyDown, space, rightControlHeld, true)), GetParam().withheld);
    EXPECT_EQ(layer.deliver(key(EventType::keyUp, space, rightControlHeld)), GetParam().withheld);
    // Once released, the keyboard is free again.
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, keyA, 0)));

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], press);
    // The tap sees every event whatever the answer.
    EXPECT_EQ(seen.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Answers, FakeConsumeTest,
                         testing::Values(ConsumeCase{"swallow", true, true}, ConsumeCase{"replay", false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Another key pressed while a swallowed press is held is asked about: a plain one reaches its
// window and ends the hold (the held key's release then passes), a consumed one stays withheld.
TEST(FakeKeyboardLayerTest, AKeyPressedDuringAHoldIsAskedAndPassesUnlessConsumed)
{
    constexpr int keyB = 11;
    for (const bool consumed : {false, true}) {
        SCOPED_TRACE(consumed ? "consumed" : "plain");
        FakeKeyboardLayer layer;
        std::vector<int> asked;
        TapHandlers handlers;
        handlers.shouldConsume = [&](const KeyEvent& event) {
            asked.push_back(event.keyCode);
            return event.keyCode == space || consumed;
        };
        auto tap = layer.startEventTap("tap", handlers);
        tap->setConsumedCombinations({{space, CarbonMask::fn}});

        EXPECT_TRUE(layer.deliver(key(EventType::keyDown, space, rightControlHeld)));
        EXPECT_TRUE(layer.deliver(key(EventType::keyDown, space, 0, true)));
        EXPECT_EQ(layer.deliver(key(EventType::keyDown, keyB, 0)), consumed);
        EXPECT_EQ(layer.deliver(key(EventType::keyUp, keyB, 0)), consumed);
        EXPECT_EQ(layer.deliver(key(EventType::keyUp, space, 0)), consumed);
        EXPECT_EQ(asked, (std::vector<int>{space, keyB}));
    }
}

TEST(FakeKeyboardLayerTest, OnlyTheExactCombinationActivatesTheGrab)
{
    FakeKeyboardLayer layer;
    int asked = 0;
    TapHandlers handlers;
    handlers.shouldConsume = [&](const KeyEvent&) { return ++asked, true; };
    auto tap = layer.startEventTap("tap", handlers);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});

    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, space, leftControlHeld)));
    EXPECT_FALSE(layer.deliver(key(EventType::keyUp, space, leftControlHeld)));
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, space, rightControlHeld | EventFlag::shift)));
    EXPECT_EQ(asked, 0);

    tap->setEnabled(false);
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, space, rightControlHeld)));
    EXPECT_EQ(asked, 0);
}

TEST(FakeKeyboardLayerTest, AnUnansweredActivationPassesAndIsReportedAsTimeout)
{
    FakeKeyboardLayer layer;
    int timeouts = 0;
    bool asked = false;
    TapHandlers handlers;
    handlers.shouldConsume = [&](const KeyEvent&) { return asked = true; };
    handlers.onDisabledByTimeout = [&] { ++timeouts; };
    auto tap = layer.startEventTap("tap", handlers);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});

    layer.timeOutNextActivation();
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, space, rightControlHeld)));
    EXPECT_FALSE(layer.deliver(key(EventType::keyUp, space, rightControlHeld)));
    EXPECT_EQ(timeouts, 1);
    EXPECT_FALSE(asked);
    // Only that one activation.
    EXPECT_TRUE(layer.deliver(key(EventType::keyDown, space, rightControlHeld)));
}

TEST(FakeKeyboardLayerTest, ACombinationHeldElsewhereIsReportedOnceAndOnlyObserved)
{
    FakeKeyboardLayer layer;
    const Combination taken{space, CarbonMask::command};
    layer.setGrabUnavailable(taken);
    std::vector<Combination> reported;
    TapHandlers handlers;
    handlers.shouldConsume = [](const KeyEvent&) { return true; };
    handlers.onGrabUnavailable = [&](const Combination& combination) { reported.push_back(combination); };
    auto tap = layer.startEventTap("tap", handlers);

    tap->setConsumedCombinations({taken, {keyA, CarbonMask::command}});
    tap->setConsumedCombinations({taken});
    EXPECT_EQ(reported, std::vector<Combination>{taken});
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, space, EventFlag::command | EventFlag::leftCommand)));
}

TEST(FakeKeyboardLayerTest, DuringAForeignGrabOnlyModifiersAndRegisteredHotKeysComeOut)
{
    FakeKeyboardLayer layer;
    std::vector<KeyEvent> seen;
    std::vector<ForeignGrab> grabs;
    std::vector<std::pair<Combination, bool>> hotKeys;
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent& event) { seen.push_back(event); };
    handlers.onForeignGrabChanged = [&](const ForeignGrab& grab) { grabs.push_back(grab); };
    handlers.onHotKey = [&](const Combination& combination, bool pressed) {
        hotKeys.emplace_back(combination, pressed);
    };
    auto tap = layer.startEventTap("tap", handlers);
    const Combination hotKey{space, CarbonMask::fn};
    tap->setHotKeyCombinations({hotKey});
    std::vector<KeyEvent> heard;
    auto subscription = layer.listen([&](const KeyEvent& event) { heard.push_back(event); });

    layer.beginForeignGrab(4242);
    EXPECT_EQ(tap->foreignGrab(), (ForeignGrab{true, 4242}));
    EXPECT_EQ(layer.grabKeyboard([](const KeyEvent&) {}), nullptr);

    const KeyEvent fnDown = key(EventType::flagsChanged, KeyCode::fn, rightControlHeld);
    layer.deliver(key(EventType::keyDown, keyA, 0));
    layer.deliver(key(EventType::keyUp, keyA, 0));
    layer.deliver(fnDown);
    layer.deliver(key(EventType::keyDown, space, rightControlHeld));
    layer.deliver(key(EventType::flagsChanged, KeyCode::fn, 0));
    // Released after fn: still the registered combination's release.
    layer.deliver(key(EventType::keyUp, space, 0));
    layer.endForeignGrab();
    layer.deliver(key(EventType::keyDown, keyA, 0));

    EXPECT_EQ(grabs, (std::vector<ForeignGrab>{{true, 4242}, {false, 0}}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], fnDown);
    EXPECT_EQ(seen[1].type, EventType::flagsChanged);
    EXPECT_EQ(seen[2].keyCode, keyA);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(hotKeys, (std::vector<std::pair<Combination, bool>>{{hotKey, true}, {hotKey, false}}));
}

TEST(FakeKeyboardLayerTest, TheRecorderGrabTakesEveryKeyUntilReleased)
{
    FakeKeyboardLayer layer;
    std::vector<KeyEvent> recorded;
    bool asked = false;
    TapHandlers handlers;
    handlers.shouldConsume = [&](const KeyEvent&) { return asked = true; };
    auto tap = layer.startEventTap("tap", handlers);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});
    {
        auto grab = layer.grabKeyboard([&](const KeyEvent& event) { recorded.push_back(event); });
        ASSERT_NE(grab, nullptr);
        EXPECT_EQ(layer.grabKeyboard([](const KeyEvent&) {}), nullptr);
        EXPECT_TRUE(layer.deliver(key(EventType::keyDown, space, rightControlHeld)));
        EXPECT_TRUE(layer.deliver(key(EventType::keyUp, space, rightControlHeld)));
    }
    EXPECT_FALSE(layer.keyboardGrabbed());
    EXPECT_FALSE(asked);
    EXPECT_EQ(recorded.size(), 2u);
    EXPECT_FALSE(layer.deliver(key(EventType::keyDown, keyA, 0)));
}

TEST(FakeKeyboardLayerTest, CallbacksRunUnderTheTapsThreadNameAndStopEndsDelivery)
{
    FakeKeyboardLayer layer;
    std::vector<std::string> names;
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent&) { names.push_back(currentTapThreadName()); };
    auto tap = layer.startEventTap("ShortcutsKit.MainEventTap", handlers);
    EXPECT_EQ(tap->threadName(), "ShortcutsKit.MainEventTap");
    layer.deliver(key(EventType::keyDown, keyA, 0));
    EXPECT_EQ(names, std::vector<std::string>{"ShortcutsKit.MainEventTap"});
    EXPECT_EQ(currentTapThreadName(), "");

    tap->stop();
    EXPECT_FALSE(tap->isEnabled());
    EXPECT_EQ(layer.liveTapCount(), 0);
    layer.deliver(key(EventType::keyDown, keyA, 0));
    EXPECT_EQ(names.size(), 1u);

    layer.setCanCreateTaps(false);
    EXPECT_FALSE(layer.canCreateTaps());
    EXPECT_EQ(layer.startEventTap("tap", {}), nullptr);
}

TEST(FakeKeyboardLayerTest, QueriesAnswerWhatTheTestSet)
{
    FakeKeyboardLayer layer;
    layer.setFlags(leftControlHeld);
    layer.setKeyDown(KeyCode::leftControl, true);
    layer.setIdleSeconds(2.5);
    EXPECT_EQ(layer.currentFlags(), leftControlHeld);
    EXPECT_TRUE(layer.isKeyDown(KeyCode::leftControl));
    EXPECT_FALSE(layer.isKeyDown(space));
    EXPECT_DOUBLE_EQ(layer.secondsSinceLastKeyboardEvent(), 2.5);
}

} // namespace
} // namespace Platform::Keyboard
