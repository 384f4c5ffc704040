#pragma once

// Where a Wayland compositor shows an application's window. Wayland clients know nothing of their
// window's place, so the toolkits answer the accessibility bus's screen positions relative to the
// window: the compositor alone can tell where that is. KWin tells it to a script of ours, sway over
// its IPC socket, GNOME Shell through an extension of ours (`gnome_window_places.h`).

#include <QCoroTask>
#include <QPoint>

#include <chrono>
#include <optional>

namespace Platform::Accessibility {

// Whether this session's compositor tells window places (a Wayland session of KWin, sway or GNOME
// Shell): where it does not, the positions the toolkits answer stand, and no process needs to be
// looked up.
bool waylandWindowPlacesTold();

// Whether GNOME Shell answers window places now (our extension runs in it). Any thread that runs
// its event loop.
QCoro::Task<bool> gnomeShellTellsWindowPlaces(std::chrono::milliseconds timeout);

// The screen position of the origin of process `pid`'s focused top-level window (else of its
// first one), in the compositor's logical points; nothing outside Wayland, where the desktop
// tells nobody, or when it did not answer within `timeout`. A place asked less than half a
// second before is answered again. Call on one thread only, the one that runs its event loop.
QCoro::Task<std::optional<QPoint>> waylandWindowPlace(qint64 pid, std::chrono::milliseconds timeout);

} // namespace Platform::Accessibility
