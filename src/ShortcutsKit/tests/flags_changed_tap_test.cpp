#include "ShortcutsKit/flags_changed_tap.h"

#include "ShortcutsKit/main_tap_callback.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"
#include "tap_test_support.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using testing::FakePort;
using testing::keyEvent;
using T = TapEventType;

constexpr int kK = 40;
constexpr int kSpace = 49;
constexpr std::int64_t remapperPid = 77;
constexpr std::int64_t hardware = 0;
constexpr int cmd = CarbonModifier::command;
constexpr std::uint64_t cmdFlags = EventModifierFlag::command | NXDeviceModifierMask::leftCommand;
constexpr std::uint64_t shiftFlags = EventModifierFlag::shift | NXDeviceModifierMask::leftShift;

class FlagsChangedTapTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        auto [s, continuation] = fdn::makeStream<InternalEvent>();
        stream = std::move(s);
        context.setContinuation(continuation);
    }

    std::vector<InternalEvent> events()
    {
        context.finishContinuation();
        return testing::drainNow(stream);
    }

    void consume(int keyCode, int mods, std::vector<ModifierSpec> specs = {})
    {
        context.setConsumeConfig({ConsumedCombo{keyCode, mods}},
                                 ConsumedSpecStore{{ConsumedComboSpec::make(keyCode, mods, std::move(specs))}});
    }

    std::shared_ptr<ShortcutsKit::testing::RecordingShortcutLogger> logger =
        std::make_shared<ShortcutsKit::testing::RecordingShortcutLogger>();
    FlagsChangedTapContext context{logger, clock};
    fdn::AsyncStream<InternalEvent> stream;
};

TEST_F(FlagsChangedTapTest, HidRecordsMatchOnlyTheSameProcessAndKeyWithinTheWindow)
{
    EXPECT_TRUE(context.isUnseenAtHidDown(hardware, kK)) << "nothing recorded yet";
    context.recordHidKeyDown(hardware, kK, 0);
    EXPECT_FALSE(context.isUnseenAtHidDown(hardware, kK));
    EXPECT_TRUE(context.isUnseenAtHidDown(remapperPid, kK));
    EXPECT_TRUE(context.isUnseenAtHidDown(hardware, kSpace));
    EXPECT_TRUE(context.isModifierMismatchedDown(hardware, kK, cmd));
    EXPECT_FALSE(context.isModifierMismatchedDown(hardware, kK, 0));
    EXPECT_TRUE(context.isUnseenAtHidUp(hardware, kK)) << "key-ups have their own record";

    clock.advance(std::chrono::milliseconds(49));
    EXPECT_FALSE(context.isUnseenAtHidDown(hardware, kK));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(context.isUnseenAtHidDown(hardware, kK)) << "exactly 0.05 s is outside";
    EXPECT_FALSE(context.isModifierMismatchedDown(hardware, kK, cmd));
}

TEST_F(FlagsChangedTapTest, KeyboardPressSeenByTheMainTapPassesUnreported)
{
    context.recordHidKeyDown(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kK)), TapVerdict::pass);
    context.recordHidKeyUp(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kK)), TapVerdict::pass);
    EXPECT_TRUE(events().empty());
}

TEST_F(FlagsChangedTapTest, PostedPressIsReportedAndSwallowedWhenConsumed)
{
    consume(kSpace, cmd);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kSpace, cmdFlags, remapperPid, false, 9)), TapVerdict::swallow);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kK, 0, remapperPid)), TapVerdict::pass);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kK, 0, remapperPid, true)), TapVerdict::pass);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kK, 0, remapperPid)), TapVerdict::pass);
    const std::vector<InternalEvent> expected{InternalEvent::keyDown(kSpace, cmd, cmdFlags, 9),
                                              InternalEvent::keyDown(kK, 0, 0, std::nullopt),
                                              InternalEvent::keyUp(kK, 0, 0, std::nullopt)};
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, ConsumedPressWithTheWrongSidePassesUnreported)
{
    consume(kSpace, cmd, {{Modifier::command, KeySide::right}});
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kSpace, cmdFlags, remapperPid)), TapVerdict::pass);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kSpace, cmdFlags, remapperPid)), TapVerdict::pass);
    EXPECT_TRUE(events().empty());
}

TEST_F(FlagsChangedTapTest, RemappedModifiersAreReportedThenTheKeyUpWaitsForTheModifierRelease)
{
    // The keyboard sent a plain K; a remapper added command on the way.
    context.recordHidKeyDown(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kK, cmdFlags, hardware, false, 1)), TapVerdict::pass);
    EXPECT_EQ(context.redispatchedDownCount(), 1u);
    context.recordHidKeyUp(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kK, cmdFlags, hardware, false, 2)), TapVerdict::pass);
    EXPECT_EQ(context.redispatchedDownCount(), 0u) << "the key-up ends the entry";
    EXPECT_EQ(context.pendingDeferredKeyUp(), (FlagsChangedTapContext::DeferredKeyUp{kK, cmd, cmdFlags}));
    // Shift going down releases nothing of the pending key-up's modifiers.
    context.callback(keyEvent(T::flagsChanged, 56, cmdFlags | shiftFlags, hardware, false, 3));
    EXPECT_TRUE(context.pendingDeferredKeyUp().has_value());
    context.callback(keyEvent(T::flagsChanged, 55, shiftFlags, hardware, false, 4));
    EXPECT_FALSE(context.pendingDeferredKeyUp().has_value());
    const std::vector<InternalEvent> expected{
        InternalEvent::keyDown(kK, cmd, cmdFlags, 1),
        InternalEvent::flagsChanged(cmdFlags | shiftFlags, 56, 3),
        InternalEvent::keyUp(kK, cmd, cmdFlags, std::nullopt),
        InternalEvent::flagsChanged(shiftFlags, 55, 4),
    };
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, PendingKeyUpIsDeliveredBeforeTheNextReportedPress)
{
    context.recordHidKeyUp(hardware, kK, 0);
    context.callback(keyEvent(T::keyUp, kK, cmdFlags));
    context.callback(keyEvent(T::keyDown, kSpace, 0, remapperPid, false, 5));
    const std::vector<InternalEvent> expected{InternalEvent::keyUp(kK, cmd, cmdFlags, std::nullopt),
                                              InternalEvent::keyDown(kSpace, 0, 0, 5)};
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, KeyUpOfARedispatchedPressCarriesThePresssModifiers)
{
    context.recordHidKeyDown(hardware, kK, 0);
    context.callback(keyEvent(T::keyDown, kK, cmdFlags, hardware, false, 1));
    // Command was already up when K came up; the main tap saw this key-up the same way.
    context.recordHidKeyUp(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kK, 0, hardware, false, 2)), TapVerdict::pass);
    const std::vector<InternalEvent> expected{InternalEvent::keyDown(kK, cmd, cmdFlags, 1),
                                              InternalEvent::keyUp(kK, cmd, cmdFlags, 2)};
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, RedispatchTableKeepsThe32Newest)
{
    for (int key = 0; key < 32; ++key) {
        context.recordHidKeyDown(hardware, key, 0);
        context.callback(keyEvent(T::keyDown, key, cmdFlags));
        clock.advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(context.redispatchedDownCount(), 32u);
    // Re-dispatching a present key replaces its entry.
    context.recordHidKeyDown(hardware, 5, 0);
    context.callback(keyEvent(T::keyDown, 5, cmdFlags));
    EXPECT_EQ(context.redispatchedDownCount(), 32u);
    EXPECT_TRUE(context.takeRedispatchedDown(hardware, 0).has_value());
    context.recordHidKeyDown(hardware, 0, 0);
    context.callback(keyEvent(T::keyDown, 0, cmdFlags));
    // The 33rd distinct key evicts the oldest (key 1).
    context.recordHidKeyDown(hardware, 100, 0);
    context.callback(keyEvent(T::keyDown, 100, cmdFlags));
    EXPECT_EQ(context.redispatchedDownCount(), 32u);
    EXPECT_FALSE(context.takeRedispatchedDown(hardware, 1).has_value());
    EXPECT_TRUE(context.takeRedispatchedDown(hardware, 2).has_value());
    EXPECT_TRUE(context.takeRedispatchedDown(hardware, 100).has_value());
}

TEST_F(FlagsChangedTapTest, KeylessEvents)
{
    std::vector<TapEvent> posted;
    context.setEventPoster([&](const TapEvent& event) { posted.push_back(event); });
    const std::uint64_t optShift = EventModifierFlag::option | EventModifierFlag::shift | 0x1;

    EXPECT_EQ(context.callback(keyEvent(T::keyDown, noKeyCode, optShift, hardware, false, 3)), TapVerdict::swallow);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, noKeyCode, optShift)), TapVerdict::swallow);
    // Without modifiers a keyless press is an ordinary unseen press.
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, noKeyCode, 0)), TapVerdict::pass);

    context.setRecordingActive(true);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, noKeyCode, optShift)), TapVerdict::swallow);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, noKeyCode, optShift)), TapVerdict::pass);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, T::flagsChanged);
    EXPECT_EQ(posted[0].keyCode, 58) << "option outranks shift";
    EXPECT_EQ(posted[0].flags, EventModifierFlag::option | EventModifierFlag::shift);
    EXPECT_EQ(posted[0].sourcePid, ownProcessId());
    // Our own posted event is left alone by this tap.
    EXPECT_EQ(context.callback(posted[0]), TapVerdict::pass);

    const std::vector<InternalEvent> expected{InternalEvent::flagsChanged(optShift, noKeyCode, 3),
                                              InternalEvent::keyDown(noKeyCode, 0, 0, std::nullopt)};
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, SyntheticFlagsChangedNamesTheHighestRankedModifier)
{
    std::vector<int> keyCodes;
    context.setEventPoster([&](const TapEvent& event) { keyCodes.push_back(event.keyCode); });
    for (const std::uint64_t flags : {EventModifierFlag::command | EventModifierFlag::option, EventModifierFlag::option,
                                      EventModifierFlag::control | EventModifierFlag::shift, EventModifierFlag::shift,
                                      EventModifierFlag::function, EventModifierFlag::capsLock})
        context.postSyntheticFlagsChanged(flags);
    EXPECT_EQ(keyCodes, (std::vector<int>{55, 58, 59, 56, 63, 0}));
}

TEST_F(FlagsChangedTapTest, RecordingQuietsKeyReportsButNotModifierChanges)
{
    context.setRecordingActive(true);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kK, 0, remapperPid)), TapVerdict::pass);
    context.recordHidKeyUp(hardware, kK, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyUp, kK, cmdFlags)), TapVerdict::pass);
    EXPECT_FALSE(context.pendingDeferredKeyUp().has_value());
    context.callback(keyEvent(T::flagsChanged, 55, cmdFlags));
    const std::vector<InternalEvent> expected{InternalEvent::flagsChanged(cmdFlags, 55, std::nullopt)};
    EXPECT_EQ(events(), expected);
}

TEST_F(FlagsChangedTapTest, DisabledTapIsReEnabledAndReported)
{
    auto port = std::make_shared<FakePort>();
    context.setTapPort(port);
    EXPECT_EQ(context.callback(TapEvent{T::tapDisabledByUserInput}), TapVerdict::pass);
    EXPECT_TRUE(port->isEnabled());
    port->setEnabled(false);
    context.callback(TapEvent{T::tapDisabledByTimeout});
    EXPECT_TRUE(port->isEnabled());
    const std::vector<ShortcutLogLine> expected{
        {ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "user_input"}}},
        {ShortcutLogCategory::eventTap, "tap disabled", {{"reason", "timeout"}}},
    };
    EXPECT_EQ(logger->lines(), expected);
}

TEST_F(FlagsChangedTapTest, WithoutAContinuationYieldsAreDroppedAndDecisionsStand)
{
    context.finishContinuation();
    consume(kSpace, 0);
    EXPECT_EQ(context.callback(keyEvent(T::keyDown, kSpace, 0, remapperPid)), TapVerdict::swallow);
    EXPECT_EQ(context.callback(keyEvent(T::flagsChanged, 55, cmdFlags)), TapVerdict::pass);
    EXPECT_TRUE(testing::drainNow(stream).empty());
}

} // namespace
} // namespace ShortcutsKit
