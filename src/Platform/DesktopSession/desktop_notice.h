#pragma once

// Tells the person something while the application shows no window of its own (a launch that
// stops before it starts): a notification of the desktop, or a message box where no notification
// service answers. Needs the application object; blocks until the notice is shown (or closed).

#include <QString>

namespace Platform::DesktopSession {

// Whether a notification service took it (false: the message box was shown instead).
bool showDesktopNotice(const QString& summary, const QString& body);

} // namespace Platform::DesktopSession
