// The keyboard of the whole session as global shortcuts need it: every key event of every
// client (an event tap), the swallowing of chosen combinations, who else holds the keyboard, the
// state of the keys, and the two narrower views the shortcut recorder and a contextual key
// monitor use. Implemented on X11 (RECORD, XTEST, X-Resource, passive key grabs) and by a fake
// that replays scripted events.
#pragma once

#include "Platform/Keyboard/keyboard_event.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Keyboard {

// Another client holds the whole keyboard (a password prompt, a screen locker). Grabs of this
// process never count.
struct ForeignGrab
{
    bool active = false;
    // The holder, while active; 0 when its process could not be told.
    std::int64_t holderPid = 0;

    bool operator==(const ForeignGrab&) const = default;
};

// Fixed for the life of a tap; every handler may be empty.
struct TapHandlers
{
    // Every key event of the session, in order, on the tap's thread; our own process's
    // synthetic events are not delivered. During a foreign grab only flagsChanged events come.
    std::function<void(const KeyEvent&)> onEvent;
    // Asked on the grab thread when a consumed combination goes down: true swallows the press
    // (and its release), false lets it reach its window. Asked again for each other key pressed
    // while a swallowed one is held (modifiers and the held key's repeats excepted): false lets
    // that key reach its window and ends the hold. Must answer from state it holds: the keys typed
    // after the press wait for the answer. The event's sourcePid is not known here (0).
    std::function<bool(const KeyEvent&)> shouldConsume;
    // An activation went undecided for 50 ms and was let through (on a watchdog thread).
    std::function<void()> onDisabledByTimeout;
    // Another client already holds this combination: it stays observed only. Once per
    // combination for the life of the tap, on the thread that set the combinations.
    std::function<void(const Combination&)> onGrabUnavailable;
    // Start and end of a foreign grab, on the tap's thread.
    std::function<void(const ForeignGrab&)> onForeignGrabChanged;
    // During a foreign grab, a press (true) or release (false) of a registered hot-key
    // combination, on the tap's thread.
    std::function<void(const Combination&, bool pressed)> onHotKey;
};

class EventTap
{
public:
    // Stops the tap.
    virtual ~EventTap() = default;

    virtual std::string threadName() const = 0;
    // Enabled and its thread still running.
    virtual bool isEnabled() const = 0;
    // A disabled tap delivers nothing and swallows nothing.
    virtual void setEnabled(bool enabled) = 0;
    // Ends the tap's threads (waiting for them: they end within a round trip) and releases
    // its grabs. Idempotent.
    virtual void stop() = 0;

    // The combinations whose key events are withheld, replacing the previous set.
    virtual void setConsumedCombinations(const std::vector<Combination>& combinations) = 0;
    // The combinations still delivered (through onHotKey) while a foreign grab lasts.
    virtual void setHotKeyCombinations(const std::vector<Combination>& combinations) = 0;
    // What each combination does, in the user's words ("Read the selection aloud"), for a desktop
    // that lists the shortcuts in its own settings; best set before the combinations. X11 lists
    // nothing.
    virtual void setCombinationDescriptions(const std::map<Combination, std::string>& descriptions)
    {
        (void)descriptions;
    }
    virtual ForeignGrab foreignGrab() const = 0;
};

// The whole keyboard, taken for a recording; released on destruction.
class KeyboardGrab
{
public:
    virtual ~KeyboardGrab() = default;
};

// A listen-only view of key events; ends on destruction.
class KeyboardSubscription
{
public:
    virtual ~KeyboardSubscription() = default;
};

// What sets a combination's shortcut off in this session, for the texts that name its keys.
struct SessionTrigger
{
    enum class Kind {
        // The combination's own keys.
        ownKeys,
        // Keys the desktop bound to it in their place: `keys` when they read as a combination,
        // and always `text`, the desktop's own words for them ("Ctrl+Alt+J").
        desktopKeys,
        // Nothing: no key reaches it here; the action's command is bound in the desktop instead.
        none,
    };
    Kind kind = Kind::ownKeys;
    std::optional<Combination> keys;
    std::string text;

    bool operator==(const SessionTrigger&) const = default;
};

class KeyboardLayer
{
public:
    virtual ~KeyboardLayer() = default;

    // Whether taps can be made at all (on X11: the server offers RECORD and XTEST).
    virtual bool canCreateTaps() = 0;
    // Why taps cannot be made, in words for the user; empty while they can or nobody knows.
    virtual std::string unavailableReason() { return {}; }
    // What sets the combination's shortcut off here (any thread). Where the desktop binds the keys
    // it is known once a tap's shortcuts were registered; until then the own keys are assumed.
    virtual SessionTrigger sessionTrigger(const Combination& combination)
    {
        (void)combination;
        return {};
    }
    // Starts a tap on a thread of its own named `threadName`; nullptr when none can be made.
    virtual std::unique_ptr<EventTap> startEventTap(const std::string& threadName, TapHandlers handlers) = 0;

    // The flag word of the modifiers down now (side bits included) and the lock state.
    virtual std::uint64_t currentFlags() = 0;
    virtual bool isKeyDown(int keyCode) = 0;
    // Seconds since the last keyboard event of the session (any key, modifiers included).
    virtual double secondsSinceLastKeyboardEvent() = 0;

    // Takes the whole keyboard: every key event goes to `onEvent`, on the calling thread (its
    // event loop must run), and to no window. nullptr when another client holds the keyboard.
    virtual std::unique_ptr<KeyboardGrab> grabKeyboard(std::function<void(const KeyEvent&)> onEvent) = 0;
    // Observes key events of the session without taking any, on the calling thread (its event
    // loop must run); the same foreign-grab rule as taps applies. nullptr when unavailable.
    virtual std::unique_ptr<KeyboardSubscription> listen(std::function<void(const KeyEvent&)> onEvent) = 0;
};

// The session's keyboard on X11 (the default display when `display` is empty).
std::unique_ptr<KeyboardLayer> createX11KeyboardLayer(const std::string& display = {});

// The keyboard of the session this process runs in: the desktop portal's global shortcuts on
// Wayland, X11 otherwise.
std::unique_ptr<KeyboardLayer> createSessionKeyboardLayer();

// Thread name of the calling thread as given to startEventTap (the system keeps 15 characters).
std::string currentTapThreadName();

} // namespace Platform::Keyboard
