#include "Platform/Notifications/freedesktop_notifications.h"

#include "Foundation/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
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

// The server's word on its notifications' buttons: D-Bus signals reach only a slot.
class ActionListener final : public QObject
{
    Q_OBJECT

public:
    std::function<void(uint id, const QString& key)> invoked;
    std::function<void(uint id)> closed;

public Q_SLOTS:
    void actionInvoked(uint id, const QString& key) { invoked(id, key); }
    void notificationClosed(uint id, uint /*reason*/) { closed(id); }
};

} // namespace

// Shared with the bus's answers, which may come after the object went.
struct FreedesktopNotifications::State
{
    State(QString name, QDBusConnection bus) : applicationName(std::move(name)), connection(std::move(bus)) {}

    QString applicationName;
    QDBusConnection connection;
    // Whether the server reads bodies as markup and shows buttons, once it said.
    std::optional<bool> markup;
    bool actions = false;
    bool asking = false;
    std::vector<DesktopNotification> waiting;
    // The buttons of each notification shown with some, by the id the server gave it, until it closes.
    std::map<uint, std::vector<std::function<void()>>> buttons;
    std::unique_ptr<ActionListener> listener;

    void listen()
    {
        if (listener)
            return;
        listener = std::make_unique<ActionListener>();
        listener->invoked = [this](uint id, const QString& key) { invoke(id, key); };
        listener->closed = [this](uint id) { buttons.erase(id); };
        // By the service's name: only its owner's signals count, never another program's.
        connection.connect(service, path, service, QStringLiteral("ActionInvoked"), listener.get(),
                           SLOT(actionInvoked(uint, QString)));
        connection.connect(service, path, service, QStringLiteral("NotificationClosed"), listener.get(),
                           SLOT(notificationClosed(uint, uint)));
    }

    void invoke(uint id, const QString& key)
    {
        const auto found = buttons.find(id);
        bool isIndex = false;
        const uint index = key.toUInt(&isIndex);
        // Another client's notification, or a click on the body ("default"): none of ours.
        if (found == buttons.end() || !isIndex || index >= found->second.size())
            return;
        logger().info("Desktop notification button clicked", {{"id", QString::number(id)}, {"action", key}});
        // The deed may show another notification, which changes the map.
        const std::function<void()> run = found->second[index];
        if (run)
            run();
    }

    void send(const std::shared_ptr<State>& self, const DesktopNotification& notification)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        // Our bodies are plain text: a server that reads markup would take "<" and "&" for tags.
        const QString body = markup.value_or(false) ? notification.body.toHtmlEscaped() : notification.body;
        const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        // Each button's key is its place in the list.
        QStringList actionList;
        std::vector<std::function<void()>> runs;
        if (actions) {
            for (const DesktopNotificationAction& action : notification.actions) {
                actionList << QString::number(runs.size()) << action.label;
                runs.push_back(action.run);
            }
        }
        if (!runs.empty())
            listen();
        call << applicationName << uint(0) << QString() << notification.summary << body << actionList << hints
             << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak = std::weak_ptr<State>(self), summary = notification.summary,
                          runs = std::move(runs)](QDBusPendingCallWatcher* finished) mutable {
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError())
                logger().warning("Desktop notification was not shown",
                                 {{"summary", summary}, {"error", reply.error().message()}});
            else if (const auto state = weak.lock(); state && !runs.empty())
                state->buttons[reply.value()] = std::move(runs);
            finished->deleteLater();
        });
    }
};

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QDBusConnection connection)
    : m_state(std::make_shared<State>(std::move(applicationName), std::move(connection)))
{
}

void FreedesktopNotifications::show(const DesktopNotification& notification)
{
    if (m_state->markup) {
        m_state->send(m_state, notification);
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
        // Without an answer the notices go as they are: a server that reads markup or shows
        // buttons says so.
        if (!reply.isError()) {
            state->markup = reply.value().contains(QStringLiteral("body-markup"));
            state->actions = reply.value().contains(QStringLiteral("actions"));
        }
        for (const DesktopNotification& waiting : std::exchange(state->waiting, {}))
            state->send(state, waiting);
        finished->deleteLater();
    });
}

} // namespace Platform

#include "freedesktop_notifications.moc"
