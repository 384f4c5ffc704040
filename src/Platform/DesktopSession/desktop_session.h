#pragma once

// What the application asks of the desktop session before it starts: which kind of session it
// runs in, and whether an X11 display can be reached.

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace Platform::DesktopSession {

enum class SessionKind {
    x11,
    wayland,
};

// The session the desktop says it runs: Wayland when it names a Wayland display or says so in
// XDG_SESSION_TYPE, X11 otherwise. A DISPLAY beside it (XWayland) does not make it X11.
SessionKind sessionKind(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Null when the display named by $DISPLAY accepts a connection; otherwise why not.
std::optional<QString> x11DisplayProblem();

// Null when the session's Wayland display ($WAYLAND_DISPLAY, below $XDG_RUNTIME_DIR unless a
// path) accepts a connection; otherwise why not. Qt's own failure there ends the process with an
// abort.
std::optional<QString> waylandDisplayProblem();

} // namespace Platform::DesktopSession
