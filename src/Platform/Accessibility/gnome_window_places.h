#pragma once

// GNOME tells no client where another program's window is. A small GNOME Shell extension of ours
// answers it on the shell's own bus name; it is installed for the user (or by the package) and
// enabled here. GNOME Shell loads a newly installed extension only when it starts, so the session
// in which it was installed has no places yet.

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace Platform::Accessibility {

inline constexpr char gnomeWindowPlacesUuid[] = "window-places@vorela.ai";

enum class GnomeWindowPlacesSetUp {
    // GNOME Shell answers window places now.
    answering,
    // Installed or enabled just now: GNOME Shell loads it at the next login.
    installedForNextLogin,
    // Installed and enabled at an earlier start, still waiting for the next login.
    atNextLogin,
    // The user turned it off in GNOME's extension settings: left so.
    turnedOff,
    // Not a GNOME Shell session, or its files or the setting could not be written (logged).
    unavailable,
};

// Whether this is a GNOME session on Wayland, where only the extension can tell window places.
bool onGnomeWayland();

// Writes the extension under `dataHome`/gnome-shell/extensions when it is missing or differs (where
// the package installed this build's among the system's data, XDG_DATA_DIRS, that one serves, and
// a copy an earlier start wrote is removed), adds it to GNOME Shell's enabled extensions unless the
// user disabled it, and asks the shell whether it answers. Main thread.
QCoro::Task<GnomeWindowPlacesSetUp> setUpGnomeWindowPlaces(QString dataHome, std::chrono::milliseconds timeout);

} // namespace Platform::Accessibility
