// The keystroke writer over XTest into a real GTK3 entry, read back over the accessibility bus:
// the paste chord pastes the clipboard, and text longer than one chunk, characters off the key
// map included, arrives whole with the key map as before.
#include "AccessibilityKit/ax_keystroke_writer.h"

#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Input/tests/desktop_keyboard_support.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility::testing;
using Platform::Input::testing::ClipboardOwner;

class AXKeystrokeWriterDesktopTest : public Bus::DesktopTest
{
protected:
    Bus::TextTarget target;
    std::shared_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeX11KeyboardInput();
    AXKeystrokeWriter writer{std::make_shared<SystemKeyEventSink>(input),
                             std::make_shared<SystemHeldModifierProbe>(input),
                             [] { return AXSecureInputAssessment::notSecure(); }};
};

TEST_F(AXKeystrokeWriterDesktopTest, PasteChordPastesTheClipboardIntoTheFocusedEntry)
{
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const QString text = QStringLiteral("from the clipboard, with ünïcode");
    ClipboardOwner owner(text);
    ASSERT_TRUE(ClipboardOwner::holds(text));

    EXPECT_TRUE(QCoro::waitFor(writer.sendPaste(AXAppFamily::nativeAppKit)));

    EXPECT_EQ(waitForText(focused->field, text).toStdString(), text.toStdString());
}

TEST_F(AXKeystrokeWriterDesktopTest, TypedTextOfSeveralChunksArrivesWholeWithTheKeyMapUnchanged)
{
    const std::optional<Bus::FocusedTarget> focused = startFocused(target, {});
    ASSERT_TRUE(focused);
    const std::vector<unsigned long> before = Platform::Input::testing::keyMap();
    const QString text = QStringLiteral("A naïve ☃ in 日本, then more: Ça va? 😀 done.");
    ASSERT_GT(text.size(), 2 * AXKeystrokeWriter::unicodeChunkLength);

    EXPECT_TRUE(QCoro::waitFor(writer.typeText(text)));

    EXPECT_EQ(waitForText(focused->field, text).toStdString(), text.toStdString());
    EXPECT_EQ(Platform::Input::testing::keyMap(), before);
    EXPECT_TRUE(SystemHeldModifierProbe(input).heldModifiers().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
