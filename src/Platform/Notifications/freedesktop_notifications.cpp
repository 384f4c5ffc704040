#include "Platform/Notifications/freedesktop_notifications.h"

#include "Foundation/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace Platform {

FreedesktopNotifications::FreedesktopNotifications(QString applicationName)
    : m_applicationName(std::move(applicationName))
{
}

void FreedesktopNotifications::show(const DesktopNotification& notification)
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.Platform.Notifications"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Bodies may hold markup on some servers: ours are plain text, so "<" and "&" are escaped.
    QString body = notification.body.toHtmlEscaped();
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    call << m_applicationName << uint(0) << QString() << notification.summary << body << QStringList() << hints
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [summary = notification.summary](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            logger.warning("Desktop notification was not shown",
                           {{"summary", summary}, {"error", reply.error().message()}});
        finished->deleteLater();
    });
}

} // namespace Platform
