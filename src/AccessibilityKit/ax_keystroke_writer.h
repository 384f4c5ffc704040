// Synthetic keystrokes for the application that has the keyboard focus: the paste chord, one
// key press, and text typed in chunks, each preceded (except the single key) by key-ups for the
// modifier keys the user still holds. Key codes and flags are the design's virtual ones; the
// system sink turns them into the window system's keys.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_secure_input.h"
#include "AccessibilityKit/ax_write_environment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Platform::Input {
class KeyboardInput;
}

namespace AccessibilityKit {

namespace AXKeyCodes {
constexpr quint16 unicodeText = 0;
// With no text beside it, the same code is the letter's key.
constexpr quint16 a = 0;
constexpr quint16 z = 6;
constexpr quint16 c = 8;
constexpr quint16 v = 9;
constexpr quint16 rightCommand = 54;
constexpr quint16 command = 55;
constexpr quint16 shift = 56;
constexpr quint16 option = 58;
constexpr quint16 control = 59;
constexpr quint16 rightShift = 60;
constexpr quint16 rightOption = 61;
constexpr quint16 rightControl = 62;
constexpr quint16 home = 115;
constexpr quint16 end = 119;
constexpr quint16 leftArrow = 123;
constexpr quint16 rightArrow = 124;
} // namespace AXKeyCodes

namespace AXKeyFlags {
constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000;
constexpr quint64 command = 0x100000;
constexpr quint64 function = 0x800000;
} // namespace AXKeyFlags

struct AXKeyEvent
{
    quint16 keyCode = 0;
    bool isKeyDown = false;
    quint64 flags = 0;
    // The text the event types (UTF-16 units); empty: the key code alone decides.
    QList<quint16> unicodeString;

    bool operator==(const AXKeyEvent&) const = default;
};

// Posts events in order, back to back; answers whether they could be posted at all.
class AXKeyEventSink
{
public:
    virtual ~AXKeyEventSink() = default;
    virtual QCoro::Task<bool> post(QList<AXKeyEvent> events) = 0;
};

// Main thread.
class AXKeystrokeWriter
{
public:
    static constexpr int unicodeChunkLength = 20;
    // Whether the field that has the keyboard focus now takes secrets; asked at each typeText.
    using FocusedSecureInput = std::function<AXSecureInputAssessment()>;

    AXKeystrokeWriter(std::shared_ptr<AXKeyEventSink> sink, std::shared_ptr<AXHeldModifierProbing> modifierProbe,
                      FocusedSecureInput focusedSecureInput);

    // Releases held modifiers and posts the paste chord: Ctrl+V, Ctrl+Shift+V for terminals.
    QCoro::Task<bool> sendPaste(AXAppFamily family = AXAppFamily::unknown);
    // A key-down and key-up of `keyCode` without flags; held modifiers stay as they are.
    QCoro::Task<bool> pressKey(quint16 keyCode);
    // Releases held modifiers and presses `keyCode` with `flags` `times` times.
    QCoro::Task<bool> pressKeys(quint16 keyCode, quint64 flags, int times);
    // Releases held modifiers and types the text in chunks. An empty text is done at once; a
    // focused field judged secure gets nothing (false, nothing posted).
    QCoro::Task<bool> typeText(QString text);

    // Key-ups of command, shift, control and option, in that order, for those held.
    static QList<AXKeyEvent> modifierReleaseEvents(const QList<AXWriteModifierKey>& held);
    static QList<AXKeyEvent> pasteEvents(AXAppFamily family);
    // A key-down and key-up per chunk of at most unicodeChunkLength units; a surrogate pair is
    // never split.
    static QList<AXKeyEvent> unicodeChunkEvents(const QString& text);

private:
    std::shared_ptr<AXKeyEventSink> m_sink;
    std::shared_ptr<AXHeldModifierProbing> m_modifierProbe;
    FocusedSecureInput m_focusedSecureInput;
};

class AXImmediateElementAccess;

// What every typing writer asks before it types: the focused field of the application in front
// (`frontmostPid`), read afresh through `immediate`; undetermined, so refused, with none in front.
AXKeystrokeWriter::FocusedSecureInput frontmostFocusedSecureInput(AXImmediateElementAccess& immediate,
                                                                  std::function<std::optional<qint32>()> frontmostPid);

// The sink over the platform's synthetic keyboard. Design key codes and modifier flags become X
// key symbols through one table (command is Super; the paste chord itself is Control-based). A
// modifier key-up releases every key of that modifier that is down, the user's as well as ours;
// a key event whose flags name a modifier not pressed in the batch gets it held around it; key
// codes off the table are skipped. Caps Lock and function flags carry no key and are ignored.
class SystemKeyEventSink final : public AXKeyEventSink
{
public:
    explicit SystemKeyEventSink(std::shared_ptr<Platform::Input::KeyboardInput> input);
    QCoro::Task<bool> post(QList<AXKeyEvent> events) override;

private:
    std::shared_ptr<Platform::Input::KeyboardInput> m_input;
};

// Held modifier keys read from the key map at the moment of the call: Super is command, Alt
// (and AltGr) option; Caps Lock when locked; function never (no such key reaches X).
class SystemHeldModifierProbe final : public AXHeldModifierProbing
{
public:
    explicit SystemHeldModifierProbe(std::shared_ptr<Platform::Input::KeyboardInput> input);
    QList<AXWriteModifierKey> heldModifiers() override;

private:
    std::shared_ptr<Platform::Input::KeyboardInput> m_input;
};

} // namespace AccessibilityKit
