#pragma once

// Brings one of our own top-level windows to the user: onto the workspace they are on (EWMH
// _NET_WM_DESKTOP asked of the window manager), raised, and focus requested. Without a window
// manager, or off X11, only the raise and the focus request. Main thread.

class QWindow;

namespace Platform {

void revealOnCurrentWorkspace(QWindow& window);

// Asks the window manager to activate another application's top-level window (EWMH
// _NET_ACTIVE_WINDOW, source: a pager, as the user asked for it), e.g. to hand the keyboard back
// after one of our windows briefly took it. False without a display. Any thread; a connection of
// its own per call.
bool activateOtherWindow(unsigned long windowId);

} // namespace Platform
