#pragma once

// What the application asks of the desktop session before it starts: whether an X11 display can
// be reached.

#include <QString>

#include <optional>

namespace Platform::DesktopSession {

// Null when the display named by $DISPLAY accepts a connection; otherwise why not.
std::optional<QString> x11DisplayProblem();

} // namespace Platform::DesktopSession
