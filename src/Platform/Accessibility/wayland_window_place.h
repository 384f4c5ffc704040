#pragma once

// Where a Wayland compositor shows an application's window. Wayland clients know nothing of their
// window's place, so the toolkits answer the accessibility bus's screen positions relative to the
// window: the compositor alone can tell where that is. KWin tells it to a script of ours, sway over
// its IPC socket, GNOME Shell through an extension of ours (`gnome_window_places.h`).

#include <QCoroTask>
#include <QPoint>
#include <QSize>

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

// Where a window's surface is on the screen, in the compositor's logical points, and, where the
// compositor tells it (GNOME Shell), how large its client draws it (empty otherwise).
struct WindowPlace
{
    QPoint origin;
    QSize drawnSize;

    bool operator==(const WindowPlace&) const = default;
};

// The place of process `pid`'s focused top-level window (else of its first one); nothing outside
// Wayland, where the desktop tells nobody, or when it did not answer within `timeout`. A place
// asked less than half a second before is answered again. Call on one thread only, the one that
// runs its event loop.
QCoro::Task<std::optional<WindowPlace>> waylandWindowPlace(qint64 pid, std::chrono::milliseconds timeout);

// Where the toolkit's window coordinates start inside a surface its client draws `drawnSize`
// large, the toolkit saying its window is `toolkitWindowSize`: a toolkit that draws its frame
// around its own window (Qt 6 on GNOME: a title bar above, equal borders on the other sides)
// counts from inside that frame; one whose window is the whole surface (GTK, its shadows
// included) from the surface's corner. Nothing where the toolkit's window is larger.
QPoint decorationOffset(QSize drawnSize, QSize toolkitWindowSize);

} // namespace Platform::Accessibility
