// Synthetic input over XTest into a real GTK3 entry, read back over the accessibility bus:
// Ctrl+V pastes the clipboard, typed text arrives whole (characters off the key map included),
// and the key map is as before afterwards.
#include "Platform/Input/keyboard_input.h"

#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Input/tests/desktop_keyboard_support.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace Platform::Input {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility::testing;
using testing::ClipboardOwner;
using testing::keyMap;

class XTestKeyboardDesktopTest : public Bus::DesktopTest
{
protected:
    Bus::TextTarget target;
    std::unique_ptr<KeyboardInput> input = makeX11KeyboardInput();
};

TEST_F(XTestKeyboardDesktopTest, ControlVPastesTheClipboardIntoTheFocusedEntry)
{
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const QString text = QStringLiteral("pasted from the clipboard");
    ClipboardOwner owner(text);
    ASSERT_TRUE(ClipboardOwner::holds(text));

    EXPECT_TRUE(QCoro::waitFor(input->perform(pasteActions(PasteChord::controlV))));

    EXPECT_EQ(waitForText(focused->field, text).toStdString(), text.toStdString());
    EXPECT_FALSE(QCoro::waitFor(input->heldModifiers()).holds(Modifier::control));
}

TEST_F(XTestKeyboardDesktopTest, TypedTextArrivesWholeAndTheKeyMapIsUnchangedAfterwards)
{
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const std::vector<unsigned long> before = keyMap();
    ASSERT_FALSE(before.empty());
    const QString text = QStringLiteral("Plain ASCII, then naïve ☃ 日本!");

    EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::type(text)})));

    EXPECT_EQ(waitForText(focused->field, text).toStdString(), text.toStdString());
    EXPECT_EQ(keyMap(), before);
}

TEST_F(XTestKeyboardDesktopTest, HeldModifiersAreSeenAndReleased)
{
    ASSERT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(Keysyms::shiftRight, true)})));
    const HeldModifiers held = QCoro::waitFor(input->heldModifiers());
    EXPECT_EQ(held.keys, (std::vector<HeldKey>{{Modifier::shift, Side::right}}));

    ASSERT_TRUE(QCoro::waitFor(input->perform({KeyAction::releaseHeld(Modifier::shift)})));
    EXPECT_TRUE(QCoro::waitFor(input->heldModifiers()).keys.empty());
}

} // namespace
} // namespace Platform::Input
