// The desktop portal started before a test's first request, as a desktop session starts it at
// login.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

namespace Platform::Portal::testing {

// Started by the test's first call instead, the KDE backend answered that first remote desktop
// request as cancelled: the portal is started first and given a moment to take its backend.
inline void startTheDesktopPortal()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("version")});
    QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    QThread::msleep(1000);
}

} // namespace Platform::Portal::testing
