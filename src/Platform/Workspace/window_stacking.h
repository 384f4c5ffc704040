#pragma once

// The window manager's stacking of client windows, frontmost first: what a request pins as "the
// window in front" of the desktop.

#include <QString>

#include <optional>
#include <vector>

namespace Platform {

struct StackedWindow
{
    quint32 windowId = 0;
    std::optional<qint64> processId; // _NET_WM_PID
    std::optional<QString> title; // _NET_WM_NAME, else WM_NAME
    bool operator==(const StackedWindow&) const = default;
};

// Ordinary (normal-type), viewable client windows from _NET_CLIENT_LIST_STACKING, frontmost
// first; nothing when no display or no window manager's list can be read. Any thread; a
// connection of its own per call.
std::optional<std::vector<StackedWindow>> clientWindowsFrontToBack();

// The active window and the process it names.
struct ActiveWindowOwner
{
    quint32 windowId = 0;
    std::optional<qint64> processId; // _NET_WM_PID; nothing when the window names none
    bool operator==(const ActiveWindowOwner&) const = default;
};

// The active window (_NET_ACTIVE_WINDOW) with its process; nothing without a display, a window
// manager's answer or an active window. Any thread; a connection of its own per call.
std::optional<ActiveWindowOwner> activeWindowOwner();

// The active window (_NET_ACTIVE_WINDOW); nothing without a display or a window manager's answer.
// Any thread; a connection of its own per call.
std::optional<quint32> activeWindow();

// Whether the desktop says no window is active: an X11 session's window manager sets
// _NET_ACTIVE_WINDOW to None (the bare desktop, every window minimised), sway's focus is on a
// workspace with no view focused, KWin has no active window, GNOME Shell focuses no window or only
// one of ours (told by our window places extension). False where it cannot tell: without a display
// or a window manager's answer, on GNOME without that extension running, and on other Wayland
// compositors (Xwayland's active window is None while a Wayland window has the focus). Any thread;
// a connection of its own per call (GNOME Shell asked on the session bus's), KWin's heard on a
// thread of its own.
bool noWindowActive();

// The process of the active window (_NET_ACTIVE_WINDOW's _NET_WM_PID); nothing without a display,
// a window manager's answer or a process id. Any thread; a connection of its own per call.
std::optional<qint64> activeWindowProcess();

} // namespace Platform
