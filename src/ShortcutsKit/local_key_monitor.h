#pragma once

// Monitors of the application's own key events: every monitor sees a key-down or modifier change
// addressed to one of our windows before the window does, and may consume it.

#include "ShortcutsKit/keys.h"

#include "Foundation/value.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace ShortcutsKit {

enum class LocalKeyEventType { keyDown, flagsChanged };

namespace LocalKeyEventMask {
inline constexpr std::uint64_t keyDown = 1 << 10;
inline constexpr std::uint64_t flagsChanged = 1 << 12;
} // namespace LocalKeyEventMask

struct LocalKeyEvent
{
    LocalKeyEventType type = LocalKeyEventType::keyDown;
    // Virtual key code; for a modifier change, the modifier key that moved.
    int keyCode = 0;
    // Event modifier flags with the device-dependent side bits of the modifiers held after it.
    EventModifierFlags flags = 0;
    friend bool operator==(const LocalKeyEvent&, const LocalKeyEvent&) = default;
};

// True consumes the event: no later monitor and no window sees it.
using LocalKeyEventHandler = std::function<bool(const LocalKeyEvent&)>;

// Main thread only.
class LocalKeyMonitors
{
public:
    virtual ~LocalKeyMonitors();

    // The newest monitor sees an event first. Ending the subscription removes the monitor.
    [[nodiscard]] fdn::Subscription addMonitor(std::uint64_t eventMask, LocalKeyEventHandler handler);
    std::size_t monitorCount() const;

protected:
    // Runs the monitors on one event; true when one consumed it.
    bool dispatch(const LocalKeyEvent& event);
    // The first monitor came, or the last went.
    virtual void monitoringChanged(bool active);

private:
    struct Monitor
    {
        std::uint64_t eventMask;
        LocalKeyEventHandler handler;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Monitor>>> m_monitors =
        std::make_shared<std::vector<std::shared_ptr<Monitor>>>();
};

// Turns the key events the display server sends our windows into monitor events. The server's
// state word tells neither sides nor fn, so the translator keeps the modifier keys it saw go
// down. F-keys and arrows carry the function flag, as the design expects of the platform.
class ApplicationKeyTranslator
{
public:
    struct RawKey
    {
        bool press = true;
        // The X key code (evdev + 8).
        quint32 xKeycode = 0;
        // The X modifier state before the event.
        quint32 xState = 0;
        bool autorepeat = false;
        // The key map's symbol for the key as typed; 0: not told.
        quint32 keysym = 0;
    };

    // None for key releases other than modifiers', unknown keys and repeated modifier presses.
    std::optional<LocalKeyEvent> translate(const RawKey& key);

private:
    EventModifierFlags heldFlags() const;

    std::set<int> m_held;
    bool m_capsLockOnAtPress = false;
};

// The monitors of this application's key events, read by an event filter on the application
// object.
std::shared_ptr<LocalKeyMonitors> applicationLocalKeyMonitors();

// Events the test hands over itself.
class FakeLocalKeyMonitors final : public LocalKeyMonitors
{
public:
    // True when the event reached the window (no monitor consumed it).
    bool deliver(const LocalKeyEvent& event) { return !dispatch(event); }
};

} // namespace ShortcutsKit
