#pragma once

// What the application asks of the desktop session before it starts: whether an X11 display can
// be reached, and whether the session's accessibility bus reports accessibility enabled.

#include <QString>

#include <optional>

namespace Platform::DesktopSession {

// Null when the display named by $DISPLAY accepts a connection; otherwise why not.
std::optional<QString> x11DisplayProblem();

// org.a11y.Status.IsEnabled of the accessibility bus, over the session bus. False when the bus
// or the property cannot be reached. Needs a QCoreApplication.
bool accessibilityEnabled();

} // namespace Platform::DesktopSession
