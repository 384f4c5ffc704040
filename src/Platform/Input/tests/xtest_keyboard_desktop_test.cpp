// Synthetic input over XTest into a real GTK3 entry, read back over the accessibility bus:
// Ctrl+V pastes the clipboard, typed text arrives whole (characters off the key map included),
// and the key map is as before afterwards.
#include "Platform/Input/keyboard_input.h"

#include "Platform/Accessibility/tests/text_target.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace Platform::Input {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility::testing;

// The whole core key map, read on a connection of the test's own.
std::vector<unsigned long> keyMap()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* symbols = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    std::vector<unsigned long> map(symbols, symbols + (maxKeycode - minKeycode + 1) * perKeycode);
    XFree(symbols);
    XCloseDisplay(display);
    return map;
}

// Owns the clipboard with a text for as long as it lives.
class ClipboardOwner
{
public:
    explicit ClipboardOwner(const QString& text)
    {
        m_xclip.setStandardOutputFile(QProcess::nullDevice());
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
        m_xclip.waitForStarted(5000);
        m_xclip.write(text.toUtf8());
        m_xclip.waitForBytesWritten(2000);
        m_xclip.closeWriteChannel();
    }
    ~ClipboardOwner()
    {
        m_xclip.terminate();
        if (!m_xclip.waitForFinished(2000))
            m_xclip.kill();
        m_xclip.waitForFinished(2000);
    }

    // Whether the clipboard reads back as `text` before the time-out.
    static bool holds(const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            QProcess reader;
            reader.start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
            if (reader.waitForFinished(2000) && QString::fromUtf8(reader.readAllStandardOutput()) == text)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QProcess m_xclip;
};

class XTestKeyboardDesktopTest : public Bus::DesktopTest
{
protected:
    // The field's text once it equals `expected`, or its last text after the time-out.
    QString waitForText(const Bus::AccessibleRef& field, const QString& expected)
    {
        Bus::AtspiTestClient atspi(*address, desktopCallTimeout);
        QElapsedTimer timer;
        timer.start();
        QString text;
        while (timer.elapsed() < 5000) {
            text = QCoro::waitFor(atspi.text(field)).value_or(QString());
            if (text == expected)
                break;
            QThread::msleep(20);
        }
        return text;
    }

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
