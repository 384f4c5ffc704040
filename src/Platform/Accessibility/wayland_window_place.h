#pragma once

// Where a Wayland compositor shows an application's window. Wayland clients know nothing of their
// window's place, so the toolkits answer the accessibility bus's screen positions relative to the
// window: the compositor alone can tell where that is. KWin tells it to a script of ours, sway over
// its IPC socket; GNOME tells no client.

#include <QCoroTask>
#include <QPoint>

#include <chrono>
#include <optional>

namespace Platform::Accessibility {

// Whether this session's compositor tells window places (a Wayland session of KWin or sway): where
// it does not, the positions the toolkits answer stand, and no process needs to be looked up.
bool waylandWindowPlacesTold();

// The screen position of the origin of process `pid`'s focused top-level window (else of its
// first one), in the compositor's logical points; nothing outside Wayland, where the desktop
// tells nobody, or when it did not answer within `timeout`. A place asked less than half a
// second before is answered again. Call on one thread only, the one that runs its event loop.
QCoro::Task<std::optional<QPoint>> waylandWindowPlace(qint64 pid, std::chrono::milliseconds timeout);

} // namespace Platform::Accessibility
