#include "Platform/DesktopSession/desktop_session.h"

#include <X11/Xlib.h>

namespace Platform::DesktopSession {

std::optional<QString> x11DisplayProblem()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("no display is set");
    Display* display = XOpenDisplay(name.constData());
    if (!display)
        return QStringLiteral("the display ") + QString::fromLocal8Bit(name) + QStringLiteral(" cannot be reached");
    XCloseDisplay(display);
    return std::nullopt;
}

} // namespace Platform::DesktopSession
