#include "Platform/DesktopSession/desktop_session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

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

bool accessibilityEnabled()
{
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (!reply.isValid())
        return false;
    const QVariant value = reply.value().variant();
    return value.typeId() == qMetaTypeId<bool>() && value.toBool();
}

} // namespace Platform::DesktopSession
