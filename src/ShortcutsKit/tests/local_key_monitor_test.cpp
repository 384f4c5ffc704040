#include "ShortcutsKit/local_key_monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ShortcutsKit {
namespace {

// X key codes of a PC keyboard and X state bits.
constexpr quint32 xShiftL = 50;
constexpr quint32 xShiftR = 62;
constexpr quint32 xControlR = 105;
constexpr quint32 xAltR = 108;
constexpr quint32 xSuperL = 133;
constexpr quint32 xCapsLock = 66;
constexpr quint32 xK = 45;
constexpr quint32 xF5 = 71;
constexpr quint32 xLeft = 113;
constexpr quint32 xEscape = 9;
constexpr quint32 xReturn = 36;
constexpr quint32 shiftState = 1;
constexpr quint32 lockState = 2;
constexpr quint32 controlState = 4;
constexpr quint32 mod4State = 0x40;

using Raw = ApplicationKeyTranslator::RawKey;

Raw press(quint32 keycode, quint32 state = 0)
{
    return Raw{true, keycode, state, false};
}
Raw release(quint32 keycode, quint32 state = 0)
{
    return Raw{false, keycode, state, false};
}
// A press whose key map (the one the compositor gave for the keyboard that typed it) gives
// `keysym`.
Raw typing(quint32 keycode, quint32 keysym)
{
    return Raw{true, keycode, 0, false, keysym};
}

LocalKeyEvent flagsChanged(int keyCode, EventModifierFlags flags)
{
    return {LocalKeyEventType::flagsChanged, keyCode, flags};
}
LocalKeyEvent keyDown(int keyCode, EventModifierFlags flags)
{
    return {LocalKeyEventType::keyDown, keyCode, flags};
}

struct TranslationCase
{
    std::string name;
    std::vector<Raw> keys;
    std::vector<std::optional<LocalKeyEvent>> expected;
};

void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplicationKeyTranslatorTest : public ::testing::TestWithParam<TranslationCase>
{
};

TEST_P(ApplicationKeyTranslatorTest, TranslatesInDesignTerms)
{
    ApplicationKeyTranslator translator;
    std::vector<std::optional<LocalKeyEvent>> events;
    for (const Raw& key : GetParam().keys)
        events.push_back(translator.translate(key));
    EXPECT_EQ(events, GetParam().expected);
}

constexpr EventModifierFlags shiftLeft = EventModifierFlag::shift | NXDeviceModifierMask::leftShift;
constexpr EventModifierFlags shiftRight = EventModifierFlag::shift | NXDeviceModifierMask::rightShift;

INSTANTIATE_TEST_SUITE_P(
    Sequences, ApplicationKeyTranslatorTest,
    ::testing::Values(
        TranslationCase{"SidesFromThePhysicalKeys",
                        {press(xShiftL), press(xShiftR, shiftState), press(xK, shiftState), release(xK, shiftState),
                         release(xShiftL, shiftState), release(xShiftR, shiftState)},
                        {flagsChanged(56, shiftLeft), flagsChanged(60, shiftLeft | shiftRight),
                         keyDown(40, shiftLeft | shiftRight), std::nullopt, flagsChanged(56, shiftRight),
                         flagsChanged(60, 0)}},
        TranslationCase{"RightControlIsFnAndRightAltIsOption",
                        {press(xControlR), press(xAltR, controlState)},
                        {flagsChanged(63, EventModifierFlag::function),
                         flagsChanged(61,
                                      EventModifierFlag::function | EventModifierFlag::option
                                          | NXDeviceModifierMask::rightOption)}},
        TranslationCase{
            "FKeysAndArrowsCarryTheFunctionFlag",
            {press(xF5), press(xLeft), press(xK)},
            {keyDown(96, EventModifierFlag::function), keyDown(123, EventModifierFlag::function), keyDown(40, 0)}},
        TranslationCase{
            "AModifierReleasedElsewhereIsForgotten",
            {press(xSuperL), press(xK, 0)},
            {flagsChanged(55, EventModifierFlag::command | NXDeviceModifierMask::leftCommand), keyDown(40, 0)}},
        TranslationCase{"AHeldModifierStaysWhileTheServerShowsIt",
                        {press(xSuperL), press(xK, mod4State)},
                        {flagsChanged(55, EventModifierFlag::command | NXDeviceModifierMask::leftCommand),
                         keyDown(40, EventModifierFlag::command | NXDeviceModifierMask::leftCommand)}},
        TranslationCase{"ARepeatedModifierPressIsNoChange",
                        {press(xShiftL), press(xShiftL, shiftState)},
                        {flagsChanged(56, shiftLeft), std::nullopt}},
        TranslationCase{"CapsLockGoesOnAtThePressAndOffAtTheSecondRelease",
                        {press(xCapsLock), release(xCapsLock, lockState), press(xK, lockState),
                         press(xCapsLock, lockState), release(xCapsLock, lockState)},
                        {flagsChanged(57, EventModifierFlag::capsLock), flagsChanged(57, EventModifierFlag::capsLock),
                         keyDown(40, EventModifierFlag::capsLock), flagsChanged(57, EventModifierFlag::capsLock),
                         flagsChanged(57, 0)}},
        TranslationCase{"KeysWithoutAVirtualCodeAreLeftAlone", {press(8), press(255)}, {std::nullopt, std::nullopt}},
        // A virtual keyboard (wtype, a password manager) puts the characters it types on key
        // codes of its own, Escape's first: such a key is its character, not the key a PC keyboard
        // has there. Where the map gives the key itself, or tells nothing, the position stands.
        TranslationCase{"AKeyThatTypesACharacterIsNoEscapeReturnOrFKey",
                        {typing(xEscape, 'o'), typing(xReturn, 0xe9), typing(xF5, 0x1000430), typing(xEscape, 0xff1b),
                         typing(xReturn, 0xff0d), press(xEscape), typing(xK, 'x')},
                        {std::nullopt, std::nullopt, std::nullopt, keyDown(53, 0), keyDown(36, 0), keyDown(53, 0),
                         keyDown(40, 0)}}),
    [](const ::testing::TestParamInfo<TranslationCase>& param) { return param.param.name; });

TEST(LocalKeyMonitors, TheNewestMonitorSeesAnEventFirstAndAConsumedOneGoesNoFurther)
{
    FakeLocalKeyMonitors monitors;
    std::vector<std::string> seen;
    auto older = monitors.addMonitor(LocalKeyEventMask::keyDown | LocalKeyEventMask::flagsChanged,
                                     [&](const LocalKeyEvent&) {
        seen.push_back("older");
        return false;
    });
    auto newer = monitors.addMonitor(LocalKeyEventMask::keyDown, [&](const LocalKeyEvent& event) {
        seen.push_back("newer");
        return event.keyCode == 53;
    });

    EXPECT_TRUE(monitors.deliver(keyDown(40, 0)));
    EXPECT_FALSE(monitors.deliver(keyDown(53, 0)));
    // Only the older one asked for modifier changes.
    EXPECT_TRUE(monitors.deliver(flagsChanged(56, shiftLeft)));
    EXPECT_EQ(seen, (std::vector<std::string>{"newer", "older", "newer", "older"}));
}

TEST(LocalKeyMonitors, AMonitorRemovedByAnEarlierOneDuringAnEventDoesNotSeeIt)
{
    FakeLocalKeyMonitors monitors;
    bool olderCalled = false;
    fdn::Subscription older = monitors.addMonitor(LocalKeyEventMask::keyDown, [&](const LocalKeyEvent&) {
        olderCalled = true;
        return false;
    });
    fdn::Subscription newer = monitors.addMonitor(LocalKeyEventMask::keyDown, [&](const LocalKeyEvent&) {
        older.cancel();
        newer.cancel();
        return false;
    });

    EXPECT_TRUE(monitors.deliver(keyDown(40, 0)));
    EXPECT_FALSE(olderCalled);
    EXPECT_EQ(monitors.monitorCount(), 0u);
}

} // namespace
} // namespace ShortcutsKit
