#pragma once

// The keyring of scripts/headless-desktop, handled as a desktop handles it: its login collection
// locked (as an automatic login leaves it) and unlocked with the login password (as the login, or
// the desktop's prompt answered, does), and its daemon stopped. Only the daemon that serves this
// desktop's own session bus is ever signalled.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <optional>

namespace Platform::testing {

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct ServiceSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace Platform::testing

Q_DECLARE_METATYPE(Platform::testing::ServiceSecret)

namespace Platform::testing {

class DesktopKeyring
{
public:
    // What scripts/headless-desktop unlocks its keyring with.
    static inline const QByteArray loginPassword = "vorela-test";
    static inline const QString service = QStringLiteral("org.freedesktop.secrets");
    static inline const QString servicePath = QStringLiteral("/org/freedesktop/secrets");

    DesktopKeyring() { qDBusRegisterMetaType<ServiceSecret>(); }

    // The collection new items go to, asking the bus to start a keyring if none runs.
    std::optional<QDBusObjectPath> defaultCollection() const
    {
        const QDBusReply<QDBusObjectPath> reply = call(servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("ReadAlias"), {QStringLiteral("default")});
        if (!reply.isValid() || reply.value().path() == QLatin1String("/"))
            return std::nullopt;
        return reply.value();
    }

    std::optional<bool> isLocked() const
    {
        const std::optional<QDBusObjectPath> collection = defaultCollection();
        if (!collection)
            return std::nullopt;
        const QDBusReply<QDBusVariant> reply = call(
            collection->path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        if (!reply.isValid())
            return std::nullopt;
        return reply.value().variant().toBool();
    }

    // Locks the login collection, as the Secret Service's Lock does for any client.
    bool lock() const
    {
        const std::optional<QDBusObjectPath> collection = defaultCollection();
        if (!collection)
            return false;
        const QDBusMessage reply = bus().call(message(servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                      QStringLiteral("Lock"),
                                                      {QVariant::fromValue(QList<QDBusObjectPath>{*collection})}));
        return reply.type() == QDBusMessage::ReplyMessage && isLocked() == true;
    }

    // Unlocks it with the login password over a plain session, as the login does.
    bool unlock() const
    {
        const std::optional<QDBusObjectPath> collection = defaultCollection();
        if (!collection)
            return false;
        const QDBusMessage opened = bus().call(
            message(servicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}));
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
            return false;
        const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
        const ServiceSecret master{session, QByteArray(), loginPassword, QStringLiteral("text/plain")};
        const QDBusMessage reply = bus().call(
            message(servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                    QStringLiteral("UnlockWithMasterPassword"),
                    {QVariant::fromValue(*collection), QVariant::fromValue(master)}));
        return reply.type() == QDBusMessage::ReplyMessage && isLocked() == false;
    }

    // The keyring daemon that owns the service name on this desktop's bus; 0 when none does.
    qint64 daemonPid() const
    {
        const QDBusReply<uint> pid = bus().interface()->servicePid(service);
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    // Ends that daemon and waits until its name has left the bus.
    bool stopDaemon() const
    {
        const qint64 pid = daemonPid();
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (!bus().interface()->isServiceRegistered(service).value())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    static QDBusMessage message(const QString& path, const QString& interface, const QString& method,
                                const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        return call;
    }

    static QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments)
    {
        return bus().call(message(path, interface, method, arguments), QDBus::Block, 10000);
    }
};

} // namespace Platform::testing
