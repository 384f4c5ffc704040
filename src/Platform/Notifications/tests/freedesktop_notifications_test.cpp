// Notices as a notification server on a private bus receives them: the body escaped only for a
// server that reads bodies as markup.
#include "Platform/Notifications/freedesktop_notifications.h"

#include "Foundation/testing/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>

namespace Platform {
namespace {

// A private bus with python3-dbusmock's notification server on it, both gone with the object.
class NotificationServer
{
public:
    ~NotificationServer()
    {
        QDBusConnection::disconnectFromBus(connectionName());
        for (QProcess* process : {m_server.get(), m_bus.get()}) {
            if (process) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool start(const QString& capabilities)
    {
        m_bus = std::make_unique<QProcess>();
        m_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus->waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_address.contains('\n') && !deadline.hasExpired()) {
            m_bus->waitForReadyRead(100);
            m_address += m_bus->readAllStandardOutput();
        }
        m_address = m_address.trimmed();
        if (m_address.isEmpty())
            return false;
        m_server = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        m_server->setProcessEnvironment(environment);
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                         QStringLiteral("notification_daemon"), QStringLiteral("-p"),
                         QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities)});
        if (!m_server->waitForStarted(5000))
            return false;
        const QDBusConnection bus = connection();
        return fdn::testing::eventually(
            [&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
            },
            std::chrono::seconds(15));
    }

    QDBusConnection connection() const
    {
        return QDBusConnection::connectToBus(QString::fromUtf8(m_address), connectionName());
    }

    // The server's record of the Notify calls it took, as gdbus prints them.
    QString notifyCalls() const
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--address"), QString::fromUtf8(m_address),
                     QStringLiteral("-d"), QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("-o"),
                     QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("-m"),
                     QStringLiteral("org.freedesktop.DBus.Mock.GetMethodCalls"), QStringLiteral("Notify")});
        gdbus.waitForFinished(5000);
        return QString::fromUtf8(gdbus.readAllStandardOutput());
    }

private:
    static QString connectionName() { return QStringLiteral("notification-test"); }

    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_server;
    QByteArray m_address;
};

TEST(FreedesktopNotifications, TheBodyIsEscapedOnlyForAServerThatReadsMarkup)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")})
        != 0)
        FAIL() << "python3-dbusmock is missing: run scripts/bootstrap";
    const QString body = QStringLiteral("Press \"Allow\" > then <Turn On> & wait");
    const struct
    {
        const char* capabilities;
        QString received;
    } cases[] = {
        {"body", body},
        {"body body-markup actions", QStringLiteral("Press &quot;Allow&quot; &gt; then &lt;Turn On&gt; &amp; wait")},
    };
    for (const auto& c : cases) {
        NotificationServer server;
        ASSERT_TRUE(server.start(QString::fromLatin1(c.capabilities))) << c.capabilities;
        FreedesktopNotifications notifications(QStringLiteral("Vorela"), server.connection());
        notifications.show({QStringLiteral("First"), body});
        notifications.show({QStringLiteral("Second"), body});
        ASSERT_TRUE(fdn::testing::eventually([&] { return server.notifyCalls().contains(QStringLiteral("Second")); }))
            << c.capabilities;
        const QString calls = server.notifyCalls();
        EXPECT_EQ(calls.count(c.received), 2) << c.capabilities << ": " << calls.toStdString();
    }
}

} // namespace
} // namespace Platform
