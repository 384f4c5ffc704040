#include "Platform/Notifications/freedesktop_notifications.h"

#include "Foundation/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace Platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

const fdn::Logger& logger()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.Platform.Notifications"));
    return logger;
}

} // namespace

// Shared with the bus's answers, which may come after the object went.
struct FreedesktopNotifications::State
{
    QString applicationName;
    QDBusConnection connection;
    // Whether the server reads bodies as markup, once it said.
    std::optional<bool> markup;
    bool asking = false;
    std::vector<DesktopNotification> waiting;

    void send(const DesktopNotification& notification) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        // Our bodies are plain text: a server that reads markup would take "<" and "&" for tags.
        const QString body = markup.value_or(false) ? notification.body.toHtmlEscaped() : notification.body;
        const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        call << applicationName << uint(0) << QString() << notification.summary << body << QStringList() << hints
             << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [summary = notification.summary](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError())
                logger().warning("Desktop notification was not shown",
                                 {{"summary", summary}, {"error", reply.error().message()}});
            finished->deleteLater();
        });
    }
};

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QDBusConnection connection)
    : m_state(std::make_shared<State>(State{std::move(applicationName), std::move(connection), {}, false, {}}))
{
}

void FreedesktopNotifications::show(const DesktopNotification& notification)
{
    if (m_state->markup) {
        m_state->send(notification);
        return;
    }
    m_state->waiting.push_back(notification);
    if (std::exchange(m_state->asking, true))
        return;
    const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_state->connection.asyncCall(ask));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = m_state](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        state->asking = false;
        // Without an answer the notices go as they are: a server that reads markup says so.
        if (!reply.isError())
            state->markup = reply.value().contains(QStringLiteral("body-markup"));
        for (const DesktopNotification& waiting : std::exchange(state->waiting, {}))
            state->send(waiting);
        finished->deleteLater();
    });
}

} // namespace Platform
