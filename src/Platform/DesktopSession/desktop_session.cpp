#include "Platform/DesktopSession/desktop_session.h"

#include <X11/Xlib.h>

namespace Platform::DesktopSession {

SessionKind sessionKind(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return SessionKind::wayland;
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive)
        == 0)
        return SessionKind::wayland;
    return SessionKind::x11;
}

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
