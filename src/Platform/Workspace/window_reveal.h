#pragma once

// Brings one of our own top-level windows to the user: onto the workspace they are on (EWMH
// _NET_WM_DESKTOP asked of the window manager), raised, and focus requested. Without a window
// manager, or off X11, only the raise and the focus request. Main thread.

class QWindow;

namespace Platform {

void revealOnCurrentWorkspace(QWindow& window);

} // namespace Platform
