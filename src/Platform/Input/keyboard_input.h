// Synthetic keyboard input for the application that has the keyboard focus: modifier keys held
// at this moment, key-ups for them, key presses and typed text. The window system's requests
// run on a thread and connection of their own; callers await the outcome.
#pragma once

#include "Platform/Input/keyboard_device.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace fdn {
class SerialQueue;
}

namespace Platform::Input {

enum class Modifier { shift, control, alt, super };
enum class Side { left, right };

struct HeldKey
{
    Modifier modifier = Modifier::shift;
    Side side = Side::left;
    bool operator==(const HeldKey&) const = default;
};

struct HeldModifiers
{
    // In key-code order; a modifier held on both sides is listed twice.
    std::vector<HeldKey> keys;
    bool capsLock = false;

    bool holds(Modifier modifier) const;
    bool operator==(const HeldModifiers&) const = default;
};

// X key symbols the callers name.
namespace Keysyms {
constexpr Keysym shiftLeft = 0xffe1;
constexpr Keysym shiftRight = 0xffe2;
constexpr Keysym controlLeft = 0xffe3;
constexpr Keysym controlRight = 0xffe4;
constexpr Keysym capsLock = 0xffe5;
constexpr Keysym metaLeft = 0xffe7;
constexpr Keysym metaRight = 0xffe8;
constexpr Keysym altLeft = 0xffe9;
constexpr Keysym altRight = 0xffea;
constexpr Keysym superLeft = 0xffeb;
constexpr Keysym superRight = 0xffec;
constexpr Keysym levelThreeShift = 0xfe03;
constexpr Keysym returnKey = 0xff0d;
constexpr Keysym tab = 0xff09;
constexpr Keysym v = 0x76;
} // namespace Keysyms

// The symbol that types `codePoint`; 0 for control characters other than tab and line breaks.
Keysym keysymForCodePoint(char32_t codePoint);

// One step of synthetic input.
struct KeyAction
{
    enum class Kind { key, releaseHeld, type };
    Kind kind = Kind::key;
    Keysym keysym = 0; // key
    bool down = false; // key
    Modifier modifier{}; // releaseHeld
    QString text; // type

    // A key-down or key-up of the key that has `keysym` unshifted; skipped when no key has it.
    static KeyAction key(Keysym keysym, bool down) { return {Kind::key, keysym, down, {}, {}}; }
    // Key-ups for every key of `modifier` that is down now (the user's or ours), both sides.
    static KeyAction releaseHeld(Modifier modifier) { return {Kind::releaseHeld, 0, false, modifier, {}}; }
    // Types `text`: characters on the key map by their key and shift level, the others through
    // spare key codes bound for the text and unbound right after.
    static KeyAction type(QString text) { return {Kind::type, 0, false, {}, std::move(text)}; }

    bool operator==(const KeyAction&) const = default;
};

enum class PasteChord { controlV, controlShiftV };

// Key-ups for held Shift, Control, Alt and Super, then the chord.
QList<KeyAction> pasteActions(PasteChord chord);

// The rules over one device, on the caller's thread.
class KeyboardTyping
{
public:
    // `settle`: how long typed keys get before their spare key codes are unbound, so that the
    // receiving application reads them with the binding still in place.
    KeyboardTyping(KeyboardDevice& device, std::chrono::milliseconds settle);

    HeldModifiers heldModifiers();
    // Stops at the first request that fails and answers false; spare key codes bound by then are
    // unbound and a shift key pressed for typing is released all the same.
    bool perform(const QList<KeyAction>& actions);

private:
    bool releaseHeld(const KeyboardMapping& mapping, Modifier modifier);
    bool pressKey(const KeyboardMapping& mapping, Keysym keysym, bool down);
    bool type(const KeyboardMapping& mapping, const QString& text);
    bool release(Keycode keycode);

    KeyboardDevice& m_device;
    std::chrono::milliseconds m_settle;
    // Keys this perform pressed and has not released yet.
    std::set<Keycode> m_pressed;
};

// Awaited from any thread with an executor; the outcome comes back there.
class KeyboardInput
{
public:
    virtual ~KeyboardInput() = default;
    virtual QCoro::Task<HeldModifiers> heldModifiers() = 0;
    // The same, blocking the caller: nothing held when the queue has not started the read within
    // `bound` (a read once started is waited for; it waits on the window system alone).
    virtual HeldModifiers heldModifiersNow(std::chrono::milliseconds bound) = 0;
    // The actions in order, back to back; false when the window system could not be reached or
    // a request failed.
    virtual QCoro::Task<bool> perform(QList<KeyAction> actions) = 0;
    // Whether this session lets us type at all (a device could be made): where it cannot, a
    // paste or typed keys reach nothing and need not be tried.
    virtual QCoro::Task<bool> canType() = 0;
};

// The rules over a device made and used on a queue of its own.
class QueuedKeyboardInput final : public KeyboardInput
{
public:
    using DeviceFactory = std::function<std::unique_ptr<KeyboardDevice>()>;

    QueuedKeyboardInput(DeviceFactory makeDevice, const QString& queueName, std::chrono::milliseconds settle);
    ~QueuedKeyboardInput() override;

    QCoro::Task<HeldModifiers> heldModifiers() override;
    HeldModifiers heldModifiersNow(std::chrono::milliseconds bound) override;
    QCoro::Task<bool> perform(QList<KeyAction> actions) override;
    QCoro::Task<bool> canType() override;

private:
    struct State;
    static std::function<HeldModifiers()> heldModifiersReader(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

// XTest on a connection of its own to `display` (the session's when empty), on the thread
// "com.vorela.input". Every call answers false or nothing held when no display can be reached.
std::unique_ptr<KeyboardInput> makeX11KeyboardInput(QString display = {},
                                                    std::chrono::milliseconds settle = std::chrono::milliseconds(40));

// The desktop portal's remote desktop (Wayland): one keyboard-only session for all the inputs
// made here, opened on first use on the thread "com.vorela.input" and ended with the last input. Characters on the
// compositor's key map go as key codes, others as symbols. The desktop may ask the user once;
// where the portal keeps permissions the answer is kept in the application's data folder.
std::unique_ptr<KeyboardInput> makeWaylandKeyboardInput();

// The input of the session the application runs in: Wayland's or X11's.
std::unique_ptr<KeyboardInput> makeSessionKeyboardInput();

} // namespace Platform::Input
