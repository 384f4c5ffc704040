#include "ShortcutsKit/main_tap_callback.h"

#include "ShortcutsKit/testing/recording_shortcut_logger.h"
#include "tap_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using testing::FakePort;
using testing::keyEvent;
using T = TapEventType;

constexpr int kSpace = 49;
constexpr int kK = 40;
constexpr int kLeftArrow = 123;
constexpr int kF1 = 122;
// A special top-row key whose fn layer is F1.
constexpr int kBrightnessDown = 145;
constexpr std::int64_t otherPid = 4242;

constexpr std::uint64_t leftOptionFlags = EventModifierFlag::option | NXDeviceModifierMask::leftOption;
constexpr std::uint64_t rightOptionFlags = EventModifierFlag::option | NXDeviceModifierMask::rightOption;

struct HidRecordCall
{
    bool down;
    std::int64_t pid;
    int keyCode;
    int carbonModifiers;
    friend bool operator==(const HidRecordCall&, const HidRecordCall&) = default;
};

// A context whose closures write down what the callback reports.
class MainTapCallbackTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        context.setTapPort(port);
        context.setShortcutLogger(logger);
        context.setOnObservedNonModifierKeyDown([this](int keyCode, int mods, std::uint64_t flags) {
            reported.push_back(InternalEvent::observedNonModifierKeyDown(keyCode, mods, flags));
        });
        context.setOnKeyDown([this](int keyCode, int mods, std::uint64_t flags, std::optional<std::uint64_t> ts) {
            reported.push_back(InternalEvent::keyDown(keyCode, mods, flags, ts));
        });
        context.setOnKeyUp([this](int keyCode, int mods, std::uint64_t flags, std::optional<std::uint64_t> ts) {
            reported.push_back(InternalEvent::keyUp(keyCode, mods, flags, ts));
        });
        context.setRecordHidKeyDown([this](std::int64_t pid, int keyCode, int mods) {
            hid.push_back({true, pid, keyCode, mods});
        });
        context.setRecordHidKeyUp([this](std::int64_t pid, int keyCode, int mods) {
            hid.push_back({false, pid, keyCode, mods});
        });
        context.setOnSideMismatchSuppressed([this](Modifier modifier, KeySide expected, KeySide observed) {
            mismatches.push_back({modifier, expected, observed});
        });
    }

    void consume(int keyCode, int mods, std::vector<ModifierSpec> specs = {})
    {
        context.setConsumed({ConsumedCombo{keyCode, mods}},
                            ConsumedSpecStore{{ConsumedComboSpec::make(keyCode, mods, std::move(specs))}});
    }

    TapVerdict run(const TapEvent& event) { return mainTapCallback(&context, event); }

    EventTapContext context{clock};
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<ShortcutsKit::testing::RecordingShortcutLogger> logger =
        std::make_shared<ShortcutsKit::testing::RecordingShortcutLogger>();
    std::vector<InternalEvent> reported;
    std::vector<HidRecordCall> hid;
    std::vector<SideMismatch> mismatches;
};

TEST_F(MainTapCallbackTest, KeyEventsAreReportedAndOnlyConsumedSidedOkOnesSwallowed)
{
    struct Case
    {
        const char* name;
        TapEvent event;
        TapVerdict verdict;
        std::vector<InternalEvent> reported;
        std::size_t hidRecords;
        std::vector<SideMismatch> mismatches;
    };
    const int opt = CarbonModifier::option;
    const std::vector<Case> cases{
        {"plain key, not consumed",
         keyEvent(T::keyDown, kK, 0, otherPid, false, 77),
         TapVerdict::pass,
         {InternalEvent::keyDown(kK, 0, 0, 77)},
         1,
         {}},
        {"key with a modifier: observed first",
         keyEvent(T::keyDown, kK, leftOptionFlags),
         TapVerdict::pass,
         {InternalEvent::observedNonModifierKeyDown(kK, opt, leftOptionFlags),
          InternalEvent::keyDown(kK, opt, leftOptionFlags, std::nullopt)},
         1,
         {}},
        {"consumed, left option as required",
         keyEvent(T::keyDown, kSpace, leftOptionFlags),
         TapVerdict::swallow,
         {InternalEvent::observedNonModifierKeyDown(kSpace, opt, leftOptionFlags),
          InternalEvent::keyDown(kSpace, opt, leftOptionFlags, std::nullopt)},
         1,
         {}},
        {"consumed, right option held",
         keyEvent(T::keyDown, kSpace, rightOptionFlags),
         TapVerdict::pass,
         {},
         1,
         {{Modifier::option, KeySide::left, KeySide::right}}},
        {"autorepeat of a consumed press",
         keyEvent(T::keyDown, kSpace, leftOptionFlags, 0, true),
         TapVerdict::swallow,
         {},
         0,
         {}},
        {"autorepeat, wrong side",
         keyEvent(T::keyDown, kSpace, rightOptionFlags, 0, true),
         TapVerdict::pass,
         {},
         0,
         {{Modifier::option, KeySide::left, KeySide::right}}},
        {"autorepeat, not consumed", keyEvent(T::keyDown, kK, 0, 0, true), TapVerdict::pass, {}, 0, {}},
        {"key-up of a consumed combination",
         keyEvent(T::keyUp, kSpace, leftOptionFlags),
         TapVerdict::swallow,
         {InternalEvent::keyUp(kSpace, opt, leftOptionFlags, std::nullopt)},
         1,
         {}},
        {"key-up, wrong side",
         keyEvent(T::keyUp, kSpace, rightOptionFlags),
         TapVerdict::pass,
         {},
         1,
         {{Modifier::option, KeySide::left, KeySide::right}}},
        {"key-up, not consumed",
         keyEvent(T::keyUp, kK),
         TapVerdict::pass,
         {InternalEvent::keyUp(kK, 0, 0, std::nullopt)},
         1,
         {}},
        {"key event without a key", keyEvent(T::keyDown, noKeyCode, leftOptionFlags), TapVerdict::pass, {}, 0, {}},
    };
    for (const Case& c : cases) {
        reported.clear();
        hid.clear();
        mismatches.clear();
        consume(kSpace, opt, {{Modifier::option, KeySide::left}});
        EXPECT_EQ(run(c.event), c.verdict) << c.name;
        EXPECT_EQ(reported, c.reported) << c.name;
        EXPECT_EQ(hid.size(), c.hidRecords) << c.name;
        EXPECT_EQ(mismatches, c.mismatches) << c.name;
    }
}

TEST_F(MainTapCallbackTest, PendingStandaloneModifierTapMakesAPlainKeyObserved)
{
    context.setHasPendingStandaloneModifierTap(true);
    run(keyEvent(T::keyDown, kK));
    const std::vector<InternalEvent> expected{InternalEvent::observedNonModifierKeyDown(kK, 0, 0),
                                              InternalEvent::keyDown(kK, 0, 0, std::nullopt)};
    EXPECT_EQ(reported, expected);
}

TEST_F(MainTapCallbackTest, HidRecordCarriesThePidAndTheMaskBeforeTheFnRule)
{
    context.setFnKeyHeld(true);
    run(keyEvent(T::keyDown, kK, leftOptionFlags, otherPid));
    run(keyEvent(T::keyUp, kK, leftOptionFlags, otherPid));
    const std::vector<HidRecordCall> expected{{true, otherPid, kK, CarbonModifier::option},
                                              {false, otherPid, kK, CarbonModifier::option}};
    EXPECT_EQ(hid, expected);
    // The service hears fn added because fn is held.
    EXPECT_EQ(reported.back(),
              InternalEvent::keyUp(kK, CarbonModifier::option | CarbonModifier::fn, leftOptionFlags, std::nullopt));
}

TEST_F(MainTapCallbackTest, FnCountsOnArrowsOnlyWhenHeldAndTranslatesTheFnLayer)
{
    const std::uint64_t fnFlag = EventModifierFlag::function;
    // The arrow's own flags carry fn; fn is not held.
    run(keyEvent(T::keyDown, kLeftArrow, fnFlag));
    EXPECT_EQ(reported.back(), InternalEvent::keyDown(kLeftArrow, 0, fnFlag, std::nullopt));
    // Press fn, then the arrow.
    run(keyEvent(T::flagsChanged, 63, fnFlag));
    run(keyEvent(T::keyDown, kLeftArrow, fnFlag));
    EXPECT_EQ(reported.back(), InternalEvent::keyDown(kLeftArrow, CarbonModifier::fn, fnFlag, std::nullopt));
    // A key of the fn layer pressed with fn is reported as its F-key.
    run(keyEvent(T::keyDown, kBrightnessDown, fnFlag));
    EXPECT_EQ(reported.back(), InternalEvent::keyDown(kF1, CarbonModifier::fn, fnFlag, std::nullopt));
    ASSERT_FALSE(hid.empty());
    EXPECT_EQ(hid.back().keyCode, kF1);
}

TEST_F(MainTapCallbackTest, ConsumedFnIsReportedAsKey63AndSwallowed)
{
    context.setConsumeFnKey(true);
    const std::uint64_t fnFlag = EventModifierFlag::function;
    EXPECT_EQ(run(keyEvent(T::keyDown, globeKeyCode)), TapVerdict::swallow);
    EXPECT_EQ(run(keyEvent(T::keyUp, globeKeyCode)), TapVerdict::swallow);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 63, fnFlag, 0, false, 5)), TapVerdict::swallow);
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 63, 0, 0, false, 6)), TapVerdict::swallow);
    const std::vector<InternalEvent> expected{InternalEvent::keyDown(63, 0, fnFlag, 5),
                                              InternalEvent::keyUp(63, 0, 0, 6)};
    EXPECT_EQ(reported, expected);
    // A flags change that leaves fn as it was passes.
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 56, EventModifierFlag::shift)), TapVerdict::pass);
}

TEST_F(MainTapCallbackTest, UnconsumedFnIsTrackedAndPassesUnreported)
{
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 63, EventModifierFlag::function)), TapVerdict::pass);
    EXPECT_TRUE(context.fnKeyHeld());
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 63, 0)), TapVerdict::pass);
    EXPECT_FALSE(context.fnKeyHeld());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(run(keyEvent(T::keyDown, globeKeyCode)), TapVerdict::pass);
}

TEST_F(MainTapCallbackTest, WhileRecordingFnIsLeftAloneButConsumedKeysStillSwallowed)
{
    context.setRecordingActive(true);
    context.setConsumeFnKey(true);
    consume(kSpace, CarbonModifier::option);
    EXPECT_EQ(run(keyEvent(T::flagsChanged, 63, EventModifierFlag::function)), TapVerdict::pass);
    EXPECT_FALSE(context.fnKeyHeld());
    EXPECT_EQ(run(keyEvent(T::keyDown, kSpace, leftOptionFlags)), TapVerdict::swallow);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), InternalEvent::keyDown(kSpace, CarbonModifier::option, leftOptionFlags, std::nullopt));
}

TEST_F(MainTapCallbackTest, OwnEventsPassUntouchedAndUncounted)
{
    consume(kSpace, 0);
    EXPECT_EQ(run(keyEvent(T::keyDown, kSpace, 0, ownProcessId())), TapVerdict::pass);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(hid.empty());
    EXPECT_EQ(context.lastEventDate(), std::nullopt);
    EXPECT_EQ(mainTapCallback(nullptr, keyEvent(T::keyDown, kSpace)), TapVerdict::pass);
}

TEST_F(MainTapCallbackTest, PassedKeyDownsAndFlagsChangesAreDated)
{
    consume(kSpace, 0);
    run(keyEvent(T::keyDown, kSpace));
    EXPECT_TRUE(context.lastEventDate().has_value());
    EXPECT_EQ(context.lastPassedEventDate(), std::nullopt) << "a swallowed press is not a passed one";
    run(keyEvent(T::keyUp, kK));
    EXPECT_EQ(context.lastPassedEventDate(), std::nullopt) << "key-ups do not count as passed";
    const auto before = clock.continuousNow();
    clock.advance(std::chrono::seconds(2));
    run(keyEvent(T::keyDown, kK));
    EXPECT_EQ(context.lastPassedEventDate(), before + std::chrono::seconds(2));
    clock.advance(std::chrono::seconds(1));
    run(keyEvent(T::flagsChanged, 56, EventModifierFlag::shift));
    EXPECT_EQ(context.lastPassedEventDate(), before + std::chrono::seconds(3));
    EXPECT_EQ(context.lastEventDate(), before + std::chrono::seconds(3));
}

TEST_F(MainTapCallbackTest, DisabledTapsAreCountedReportedAndReEnabledUnlessSecureInputHoldsThem)
{
    bool secureInput = true;
    context.setSecureEventInputQuery([&] { return secureInput; });

    EXPECT_EQ(run(TapEvent{T::tapDisabledByUserInput}), TapVerdict::pass);
    EXPECT_FALSE(port->isEnabled()) << "secure input keeps the tap off";
    EXPECT_EQ(context.userInputDisabledCount(), 1);

    secureInput = false;
    run(TapEvent{T::tapDisabledByUserInput});
    EXPECT_TRUE(port->isEnabled());
    EXPECT_EQ(context.userInputDisabledCount(), 2);

    port->setEnabled(false);
    secureInput = true;
    run(TapEvent{T::tapDisabledByTimeout});
    EXPECT_TRUE(port->isEnabled()) << "a timeout re-enables whatever secure input says";
    EXPECT_EQ(context.timeoutCount(), 1);

    const std::vector<ShortcutLogLine> expected{
        {ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "user_input"}}},
        {ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "user_input"}}},
        {ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "timeout"}}},
    };
    EXPECT_EQ(logger->lines(), expected);
}

TEST_F(MainTapCallbackTest, WithoutClosuresNothingIsReportedAndDecisionsStand)
{
    EventTapContext bare{clock};
    bare.setConsumed({ConsumedCombo{kSpace, 0}}, {});
    EXPECT_EQ(mainTapCallback(&bare, keyEvent(T::keyDown, kSpace)), TapVerdict::swallow);
    EXPECT_EQ(mainTapCallback(&bare, keyEvent(T::keyDown, kK)), TapVerdict::pass);
    EXPECT_EQ(mainTapCallback(&bare, TapEvent{T::tapDisabledByTimeout}), TapVerdict::pass);
}

} // namespace
} // namespace ShortcutsKit
