// The typing rules against the recording device: paste chords after releasing held modifiers,
// typed text by key and shift level, spare key codes bound and unbound around each stretch,
// and the key map restored whichever request fails.
#include "Platform/Input/fake_keyboard_device.h"
#include "Platform/Input/keyboard_input.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace Platform::Input {
namespace {

using namespace std::chrono_literals;

QStringList lines(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

std::string show(const QStringList& log)
{
    return log.join(QStringLiteral(" | ")).toStdString();
}

class KeyboardTypingTest : public ::testing::Test
{
protected:
    FakeKeyboardDevice device{FakeKeyboardDevice::smallMapping(2)};
    KeyboardTyping typing{device, 0ms};
    const Keycode lastKeycode = device.currentMapping().maxKeycode();
};

TEST_F(KeyboardTypingTest, PasteReleasesHeldModifiersOfBothSidesBeforeTheChord)
{
    device.hold(Keysyms::shiftRight);
    device.hold(Keysyms::superLeft);
    device.hold(Keysyms::altLeft);

    EXPECT_TRUE(typing.perform(pasteActions(PasteChord::controlV)));

    EXPECT_EQ(show(device.log),
              show(lines({"up Super_L", "up Shift_R", "up Alt_L", "down Control_L", "down v", "up v", "up Control_L",
                          "sync"})));
}

TEST_F(KeyboardTypingTest, TerminalChordHoldsShiftInsideControl)
{
    EXPECT_TRUE(typing.perform(pasteActions(PasteChord::controlShiftV)));

    EXPECT_EQ(show(device.log),
              show(lines({"down Control_L", "down Shift_L", "down v", "up v", "up Shift_L", "up Control_L", "sync"})));
}

TEST_F(KeyboardTypingTest, HeldModifiersListKeysWithTheirSideAndCapsLock)
{
    device.hold(Keysyms::shiftRight);
    device.hold(Keysyms::controlLeft);
    device.hold(Keysyms::superRight);
    device.hold('a');
    device.capsLock = true;

    const HeldModifiers held = typing.heldModifiers();

    const std::vector<HeldKey> expected{
        {Modifier::shift, Side::right}, {Modifier::control, Side::left}, {Modifier::super, Side::right}};
    EXPECT_EQ(held.keys, expected);
    EXPECT_TRUE(held.capsLock);
    EXPECT_TRUE(held.holds(Modifier::control));
    EXPECT_FALSE(held.holds(Modifier::alt));
}

TEST_F(KeyboardTypingTest, MappedCharactersAreTypedByKeyAndShiftLevelWithoutTouchingTheMap)
{
    EXPECT_TRUE(typing.perform({KeyAction::type(QStringLiteral("Hi! 2\r\n"))}));

    EXPECT_EQ(
        show(device.log),
        show(lines({"down Shift_L", "down h", "up h", "up Shift_L", "down i", "up i", "down Shift_L", "down 1", "up 1",
                    "up Shift_L", "down  ", "up  ", "down 2", "up 2", "down Return", "up Return", "sync"})));
}

TEST_F(KeyboardTypingTest, CapsLockSwapsTheLevelsOfLetterKeysOnly)
{
    device.capsLock = true;

    EXPECT_TRUE(typing.perform({KeyAction::type(QStringLiteral("aB1"))}));

    EXPECT_EQ(
        show(device.log),
        show(lines({"down Shift_L", "down a", "up a", "up Shift_L", "down b", "up b", "down 1", "up 1", "sync"})));
}

TEST_F(KeyboardTypingTest, MissingCharactersGoToSpareKeycodesBoundForTheTextAndUnboundAfter)
{
    const KeyboardMapping before = device.currentMapping();

    EXPECT_TRUE(typing.perform({KeyAction::type(QStringLiteral("aï☃ï"))}));

    const QString spare = QString::number(lastKeycode);
    const QString secondSpare = QString::number(lastKeycode - 1);
    const QStringList expected{QStringLiteral("bind %1 ï").arg(spare),
                               QStringLiteral("bind %1 ☃").arg(secondSpare),
                               QStringLiteral("sync"),
                               QStringLiteral("down a"),
                               QStringLiteral("up a"),
                               QStringLiteral("down ï"),
                               QStringLiteral("up ï"),
                               QStringLiteral("down ☃"),
                               QStringLiteral("up ☃"),
                               QStringLiteral("down ï"),
                               QStringLiteral("up ï"),
                               QStringLiteral("sync"),
                               QStringLiteral("unbind %1").arg(spare),
                               QStringLiteral("unbind %1").arg(secondSpare),
                               QStringLiteral("sync"),
                               QStringLiteral("sync")};
    EXPECT_EQ(show(device.log), show(expected));
    EXPECT_EQ(device.currentMapping(), before);
}

TEST_F(KeyboardTypingTest, MoreMissingCharactersThanSpareKeycodesAreTypedInStretches)
{
    FakeKeyboardDevice oneSpare(FakeKeyboardDevice::smallMapping(1));
    KeyboardTyping narrow(oneSpare, 0ms);
    const QString spare = QString::number(oneSpare.currentMapping().maxKeycode());

    EXPECT_TRUE(narrow.perform({KeyAction::type(QStringLiteral("日a本"))}));

    const QStringList expected{QStringLiteral("bind %1 日").arg(spare),
                               QStringLiteral("sync"),
                               QStringLiteral("down 日"),
                               QStringLiteral("up 日"),
                               QStringLiteral("down a"),
                               QStringLiteral("up a"),
                               QStringLiteral("sync"),
                               QStringLiteral("unbind %1").arg(spare),
                               QStringLiteral("sync"),
                               QStringLiteral("bind %1 本").arg(spare),
                               QStringLiteral("sync"),
                               QStringLiteral("down 本"),
                               QStringLiteral("up 本"),
                               QStringLiteral("sync"),
                               QStringLiteral("unbind %1").arg(spare),
                               QStringLiteral("sync"),
                               QStringLiteral("sync")};
    EXPECT_EQ(show(oneSpare.log), show(expected));
}

TEST_F(KeyboardTypingTest, WithoutSpareKeycodesATextWithMissingCharactersIsNotTypedAtAll)
{
    FakeKeyboardDevice full(FakeKeyboardDevice::smallMapping(0));
    KeyboardTyping typingOnFull(full, 0ms);

    EXPECT_FALSE(typingOnFull.perform({KeyAction::type(QStringLiteral("ab☃"))}));
    EXPECT_FALSE(full.log.contains(QStringLiteral("down a"))) << show(full.log);

    EXPECT_TRUE(typingOnFull.perform({KeyAction::type(QStringLiteral("ab"))}));
}

// Every request of a chord and a typed text with shifted and missing characters fails in turn:
// the key map is as before and no key is left down; the answer is false unless a second try of
// a key-up or an unbinding covered the failure.
TEST_F(KeyboardTypingTest, AFailureAnywhereLeavesTheKeyMapRestoredAndNoKeyDown)
{
    QList<KeyAction> actions = pasteActions(PasteChord::controlShiftV);
    actions.append(KeyAction::type(QStringLiteral("Aï☃b")));
    FakeKeyboardDevice clean(FakeKeyboardDevice::smallMapping(2));
    ASSERT_TRUE(KeyboardTyping(clean, 0ms).perform(actions));
    const int requests = int(clean.log.size());
    ASSERT_GT(requests, 10);

    for (int failAt = 0; failAt < requests; ++failAt) {
        SCOPED_TRACE(failAt);
        FakeKeyboardDevice failing(FakeKeyboardDevice::smallMapping(2));
        failing.failAt = failAt;
        const KeyboardMapping before = failing.currentMapping();
        const QString failedRequest = clean.log[failAt];
        const bool retried = failedRequest.startsWith(QStringLiteral("up "))
            || failedRequest.startsWith(QStringLiteral("unbind"));

        EXPECT_EQ(KeyboardTyping(failing, 0ms).perform(actions), retried) << failedRequest.toStdString();

        EXPECT_EQ(failing.currentMapping(), before) << show(failing.log);
        EXPECT_TRUE(failing.keysDown()->none()) << show(failing.log);
    }
}

TEST_F(KeyboardTypingTest, KeysNotOnTheMapAreSkippedAndControlCharactersAreNotTyped)
{
    EXPECT_TRUE(typing.perform({KeyAction::key(0xffbe /* F1 */, true), KeyAction::key(0xff53 /* Right */, true),
                                KeyAction::key(0xff53, false), KeyAction::type(QString(QChar(0x07)))}));

    EXPECT_EQ(show(device.log), show(lines({"down Right", "up Right", "sync"})));
}

// A device that sends symbols itself (the remote desktop portal): characters on the map go by
// key and level, the others as symbols, and the map is never changed.
TEST(KeysymKeyboardTypingTest, TextBecomesKeysOnTheMapAndSymbolsOffIt)
{
    struct Case
    {
        const char* text;
        std::initializer_list<const char*> log;
    };
    const Case cases[] = {
        {"hello", {"down h", "up h", "down e", "up e", "down l", "up l", "down l", "up l", "down o", "up o", "sync"}},
        {"Hi!",
         {"down Shift_L", "down h", "up h", "up Shift_L", "down i", "up i", "down Shift_L", "down 1", "up 1",
          "up Shift_L", "sync"}},
        {"a\r\nb", {"down a", "up a", "down Return", "up Return", "down b", "up b", "sync"}},
        {"caf\u00e9",
         {"down c", "up c", "down a", "up a", "down f", "up f", "sym down \u00e9", "sym up \u00e9", "sync"}},
        {"A\u20ac", {"down Shift_L", "down a", "up a", "up Shift_L", "sym down \u20ac", "sym up \u20ac", "sync"}},
        {"\u65e5", {"sym down \u65e5", "sym up \u65e5", "sync"}},
    };
    for (const Case& c : cases) {
        FakeKeyboardDevice device(FakeKeyboardDevice::smallMapping(0));
        device.keysymRequests = true;
        const KeyboardMapping before = device.currentMapping();
        KeyboardTyping typing(device, 0ms);

        EXPECT_TRUE(typing.perform({KeyAction::type(QString::fromUtf8(c.text))})) << c.text;

        EXPECT_EQ(show(device.log), show(lines(c.log))) << c.text;
        EXPECT_EQ(device.currentMapping(), before) << c.text;
    }
}

TEST(KeysymKeyboardTypingTest, AChordIsPressedAndReleasedInReverse)
{
    FakeKeyboardDevice device(FakeKeyboardDevice::smallMapping(0));
    device.keysymRequests = true;
    KeyboardTyping typing(device, 0ms);

    EXPECT_TRUE(typing.perform({KeyAction::key(Keysyms::controlLeft, true), KeyAction::key(0x61 /* a */, true),
                                KeyAction::key(0x61, false), KeyAction::key(Keysyms::controlLeft, false)}));

    EXPECT_EQ(show(device.log), show(lines({"down Control_L", "down a", "up a", "up Control_L", "sync"})));
}

TEST(KeysymKeyboardTypingTest, AFailedSymbolStopsTheTextAndReleasesShift)
{
    FakeKeyboardDevice device(FakeKeyboardDevice::smallMapping(0));
    device.keysymRequests = true;
    // Requests: down Shift, down a, up a, up Shift, then the symbol's down fails.
    device.failAt = 4;
    KeyboardTyping typing(device, 0ms);

    EXPECT_FALSE(typing.perform({KeyAction::type(QString::fromUtf8("A\u00e9b"))}));

    EXPECT_EQ(show(device.log), show(lines({"down Shift_L", "down a", "up a", "up Shift_L", "sync"})));
}

TEST(QueuedKeyboardInputTest, RunsTheRulesOnItsQueueAndAnswersFalseAndCannotTypeWithoutADevice)
{
    auto* recorded = new FakeKeyboardDevice(FakeKeyboardDevice::smallMapping(1));
    recorded->hold(Keysyms::controlRight);
    QueuedKeyboardInput input([recorded] { return std::unique_ptr<KeyboardDevice>(recorded); },
                              QStringLiteral("test.input"), 0ms);

    const HeldModifiers held = fdn::testing::runTask(input.heldModifiers());
    EXPECT_EQ(held.keys, (std::vector<HeldKey>{{Modifier::control, Side::right}}));
    EXPECT_EQ(input.heldModifiersNow(1s), held);
    EXPECT_TRUE(fdn::testing::runTask(input.perform(pasteActions(PasteChord::controlV))));
    EXPECT_EQ(recorded->log.first().toStdString(), "up Control_R");
    EXPECT_TRUE(fdn::testing::runTask(input.canType()));

    QueuedKeyboardInput unreachable([] { return std::unique_ptr<KeyboardDevice>(); }, QStringLiteral("test.none"), 0ms);
    EXPECT_FALSE(fdn::testing::runTask(unreachable.perform(pasteActions(PasteChord::controlV))));
    EXPECT_TRUE(fdn::testing::runTask(unreachable.heldModifiers()).keys.empty());
    EXPECT_FALSE(fdn::testing::runTask(unreachable.canType()));
}

} // namespace
} // namespace Platform::Input
