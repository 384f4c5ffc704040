#pragma once

// The desktop's work area, current desktop and active window as the root window announces them,
// and whether the active window covers a screen in full-screen state. What a floating panel needs
// to stay clear of the desktop's panels and above a full-screen window.

#include "Foundation/value.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

enum class DesktopSpaceChange {
    workArea, // _NET_WORKAREA
    currentDesktop, // _NET_CURRENT_DESKTOP
    activeWindow, // _NET_ACTIVE_WINDOW
    // A dock window came, went, showed or hid: _NET_CLIENT_LIST, or a map, unmap or destroy of a
    // top-level window of type _NET_WM_WINDOW_TYPE_DOCK.
    dockWindows,
    stacking, // _NET_CLIENT_LIST_STACKING: a managed window was raised, lowered, mapped or unmapped
    // The followed process's top-level window moved or was resized (its frame's ConfigureNotify):
    // some applications announce no bounds change of their own.
    followedWindowGeometry,
};

class DesktopSpaceWatch
{
public:
    virtual ~DesktopSpaceWatch() = default;

    // Calls `handler` on the main thread for every change of that kind until the subscription ends.
    [[nodiscard]] fdn::Subscription observe(DesktopSpaceChange change, std::function<void()> handler)
    {
        return subject(change).subscribe([handler = std::move(handler)](const Tick&) { handler(); });
    }

    // Whether the active window is in _NET_WM_STATE_FULLSCREEN and its centre lies on the screen
    // of `screenGeometry` (X11 pixels); false without a window system or an active window.
    virtual bool isFullScreenActive(const QRect& screenGeometry) const = 0;

    // Whether a dock of the desktop may slide in over the work area: true when some window of
    // type _NET_WM_WINDOW_TYPE_DOCK along the bottom, left or right edge of one of `screens`
    // (X11 pixels; shown or hidden) reserves no strut, false when every such dock reserves one or
    // there is none; nothing without a window system.
    virtual std::optional<bool> dockAutohides(const QList<QRect>& screens) const = 0;

    // Whether the window in front at `point` (X11 pixels, root space) is one of this process's:
    // the first window on the way down from the top-level window there that names a process
    // (_NET_WM_PID) decides. False without a window system or a window there.
    virtual bool isPointOverOwnWindow(const QPoint& point) const = 0;

    // Asks the window manager to activate the top-level window of process `pid` (the topmost of
    // its managed windows) with _NET_ACTIVE_WINDOW, source indication 2 (a pager: the user
    // asked for it). False when the process has no managed window or there is no window system.
    virtual bool activateWindowOf(qint32 pid) = 0;

    // Follows the geometry of process `pid`'s top-level window (the topmost of its managed
    // windows, found now): each move or resize is announced as followedWindowGeometry. Nothing
    // stops following. Main thread.
    virtual void followTopLevelOf(std::optional<qint32> pid) = 0;

protected:
    void post(DesktopSpaceChange change) { subject(change).send(Tick{}); }

private:
    struct Tick
    {
    };
    fdn::Subject<Tick>& subject(DesktopSpaceChange change) { return m_subjects[static_cast<std::size_t>(change)]; }

    std::array<fdn::Subject<Tick>, 6> m_subjects;
};

// The X11 root window's PropertyNotify over a connection of its own, read on the main thread's
// event loop. Main thread; without a display nothing is announced and nothing is full screen.
std::shared_ptr<DesktopSpaceWatch> makeX11DesktopSpaceWatch();

// Whether an _NET_WM_STATE value (32-bit atoms) holds `fullScreenAtom`.
bool wmStateHoldsAtom(int format, const QByteArray& value, quint32 fullScreenAtom);

} // namespace Platform
