// Notices as a notification server on a private bus receives them: the body escaped only for a
// server that reads bodies as markup; buttons only for a server that shows them, each clicked one
// running its deed while its notification lasts.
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

    // The server sends `name` with `arguments` (gdbus's text form), as it does on a click or a close.
    bool emitSignal(const QString& name, const QString& signature, const QString& arguments) const
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--address"), QString::fromUtf8(m_address),
                     QStringLiteral("-d"), QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("-o"),
                     QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("-m"),
                     QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                     QStringLiteral("org.freedesktop.Notifications"), name, signature, arguments});
        return gdbus.waitForFinished(5000) && gdbus.exitCode() == 0;
    }

    QString address() const { return QString::fromUtf8(m_address); }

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

void requireDbusmock()
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")})
        != 0)
        FAIL() << "python3-dbusmock is missing: run scripts/bootstrap";
}

TEST(FreedesktopNotifications, AClickedButtonRunsItsDeedWhileItsNotificationLastsAndOnlyWhereButtonsShow)
{
    ASSERT_NO_FATAL_FAILURE(requireDbusmock());
    const struct
    {
        const char* capabilities;
        bool buttons;
    } cases[] = {
        {"body actions", true},
        {"body body-markup", false},
    };
    for (const auto& c : cases) {
        NotificationServer server;
        ASSERT_TRUE(server.start(QString::fromLatin1(c.capabilities))) << c.capabilities;
        FreedesktopNotifications notifications(QStringLiteral("Vorela"), server.connection());
        std::vector<QString> clicked;
        const auto button = [&clicked](const char* label) {
            return DesktopNotificationAction{QString::fromLatin1(label),
                                             [&clicked, label] { clicked.push_back(QString::fromLatin1(label)); }};
        };
        // The server numbers its notifications from 1.
        notifications.show({QStringLiteral("First"), QStringLiteral("one"), {button("Keep"), button("Restore")}});
        notifications.show({QStringLiteral("Second"), QStringLiteral("two"), {button("Copy")}});
        notifications.show({QStringLiteral("Third"), QStringLiteral("none")});
        ASSERT_TRUE(fdn::testing::eventually([&] { return server.notifyCalls().contains(QStringLiteral("Third")); }))
            << c.capabilities;
        const QString calls = server.notifyCalls();
        EXPECT_EQ(calls.contains(QStringLiteral("['0', 'Keep', '1', 'Restore']")), c.buttons)
            << c.capabilities << ": " << calls.toStdString();
        EXPECT_EQ(calls.contains(QStringLiteral("['0', 'Copy']")), c.buttons) << c.capabilities;

        // A click on the body, on a key we never gave and on another program's notification
        // run nothing; after its close a notification's buttons run nothing either.
        for (const char* signal : {"[<uint32 1>, <'default'>]", "[<uint32 1>, <'7'>]", "[<uint32 9>, <'0'>]",
                                   "[<uint32 1>, <'1'>]", "[<uint32 2>, <'0'>]"})
            ASSERT_TRUE(
                server.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), QString::fromLatin1(signal)));
        ASSERT_TRUE(server.emitSignal(QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                                      QStringLiteral("[<uint32 2>, <uint32 2>]")));
        ASSERT_TRUE(server.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                      QStringLiteral("[<uint32 2>, <'0'>]")));
        ASSERT_TRUE(server.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                      QStringLiteral("[<uint32 1>, <'0'>]")));
        const std::vector<QString> expected = c.buttons
            ? std::vector<QString>{QStringLiteral("Restore"), QStringLiteral("Copy"), QStringLiteral("Keep")}
            : std::vector<QString>{};
        if (c.buttons)
            EXPECT_TRUE(fdn::testing::eventually([&] { return clicked.size() >= expected.size(); })) << c.capabilities;
        else
            fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(clicked, expected) << c.capabilities;
    }
}

TEST(FreedesktopNotifications, AButtonSignalFromAnotherProgramRunsNothing)
{
    ASSERT_NO_FATAL_FAILURE(requireDbusmock());
    NotificationServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body actions")));
    FreedesktopNotifications notifications(QStringLiteral("Vorela"), server.connection());
    int clicked = 0;
    notifications.show(
        {QStringLiteral("First"), QStringLiteral("one"), {{QStringLiteral("Restore"), [&] { ++clicked; }}}});
    ASSERT_TRUE(fdn::testing::eventually([&] { return server.notifyCalls().contains(QStringLiteral("Restore")); }));
    // Another program on the bus says the button was clicked, to us and to all.
    QDBusConnection other = QDBusConnection::connectToBus(server.address(), QStringLiteral("other-program"));
    const QString us = server.connection().baseService();
    for (const QString& destination : {us, QString()}) {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            destination, QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        if (destination.isEmpty())
            signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("ActionInvoked"));
        signal << uint(1) << QStringLiteral("0");
        ASSERT_TRUE(other.send(signal));
    }
    // The server's own click, sent after them, comes after them.
    ASSERT_TRUE(server.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                  QStringLiteral("[<uint32 1>, <'0'>]")));
    ASSERT_TRUE(fdn::testing::eventually([&] { return clicked > 0; }));
    fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(clicked, 1);
    QDBusConnection::disconnectFromBus(other.name());
}

} // namespace
} // namespace Platform
