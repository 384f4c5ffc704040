#include "Platform/DesktopSession/desktop_session.h"

#include <QFile>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

std::optional<QString> waylandDisplayProblem()
{
    QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!name.startsWith(QLatin1Char('/')))
        name = qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return QStringLiteral("the Wayland display %1 is not a usable socket name").arg(name);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reached = socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    if (!reached)
        return QStringLiteral("the Wayland display %1 cannot be reached").arg(name);
    return std::nullopt;
}

} // namespace Platform::DesktopSession
