#include "Platform/DesktopSession/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMessageBox>
#include <QVariantMap>

namespace Platform::DesktopSession {

namespace {

constexpr int notifyTimeoutMs = 2000;

bool notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QStringLiteral("Vorela") << uint(0) << QStringLiteral("com.vorela.ai-assistant") << summary << body
            << QStringList() << QVariantMap() << int(-1);
    // The process ends right after: nothing else waits on its event loop meanwhile.
    const QDBusMessage reply = bus.call(message, QDBus::Block, notifyTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool showDesktopNotice(const QString& summary, const QString& body)
{
    if (notify(summary, body))
        return true;
    QMessageBox box(QMessageBox::Information, summary, body, QMessageBox::Ok);
    box.setAccessibleName(summary);
    box.setAccessibleDescription(body);
    box.exec();
    return false;
}

} // namespace Platform::DesktopSession
