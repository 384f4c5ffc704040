// Whether the system's secure event input is on: another client holds the whole keyboard (a
// password prompt, a screen locker), so keystrokes are not for us to see or send. The state is
// observed passively and never probed with a grab of our own, which could swallow keystrokes.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::SecureInput {

// Readable from any thread.
class SecureInputState
{
public:
    virtual ~SecureInputState() = default;
    virtual bool isActive() const = 0;
};

// The rule, apart from the window system: a FocusOut caused by a keyboard grab on the active
// window turns it on, the matching ungrab (seen on any window it watches) turns it off.
class SecureInputTracker
{
public:
    using Window = std::uint32_t;
    enum class FocusMode { normal, grab, ungrab, whileGrabbed };

    // Windows to start watching, and windows no longer needed, after the active one changed.
    struct WatchChange
    {
        std::vector<Window> watch;
        std::vector<Window> unwatch;
    };

    WatchChange activeWindowChanged(Window window);
    // Whatever windows stop being needed once the grab ends.
    WatchChange focusOut(Window window, FocusMode mode);
    WatchChange focusIn(Window window, FocusMode mode);

    bool isActive() const { return m_active; }
    Window activeWindow() const { return m_activeWindow; }

private:
    WatchChange ungrabbed();

    bool m_active = false;
    Window m_activeWindow = 0;
    // Windows that were active while the grab lasted: the ungrab may arrive on any of them.
    std::vector<Window> m_lingering;
};

} // namespace Platform::SecureInput
