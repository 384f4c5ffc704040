#include "DictationSession/lid_state.h"

#include "Foundation/testing/run.h"
#include "Platform/NetworkPath/testing/network_sandbox.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using NetworkPath::testing::MockNetworkManager;

// A stand-in for logind on the private system bus: the manager object alone, with the
// properties the test gives it.
class MockLogind
{
public:
    ~MockLogind()
    {
        if (m_mock) {
            m_mock->kill();
            m_mock->waitForFinished(5000);
        }
    }

    bool start()
    {
        m_mock = std::make_unique<QProcess>();
        m_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                       QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager")});
        if (!m_mock->waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(15000);
        QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
        while (bus && !deadline.hasExpired()) {
            if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.login1")))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    bool addProperty(const QString& name, const QString& gvariant)
    {
        return NetworkPath::testing::run(QStringLiteral("gdbus"),
                                         {QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("-d"),
                                          QStringLiteral("org.freedesktop.login1"), QStringLiteral("-o"),
                                          QStringLiteral("/org/freedesktop/login1"), QStringLiteral("-m"),
                                          QStringLiteral("org.freedesktop.DBus.Mock.AddProperty"),
                                          QStringLiteral("org.freedesktop.login1.Manager"), name, gvariant});
    }

private:
    std::unique_ptr<QProcess> m_mock;
};

TEST(LidStateLogindTest, LogindTellsWhetherTheLidIsClosed)
{
    ASSERT_TRUE(MockNetworkManager::available()) << "python3-dbusmock is missing: run scripts/bootstrap";
    ASSERT_TRUE(MockNetworkManager::ensureBus()) << "no private system bus could be started";

    // Nobody answers on the bus: this machine's lid buttons, or open.
    EXPECT_EQ(fdn::testing::runTask(isLidClosed()), acpiLidClosed().value_or(false));

    MockLogind logind;
    ASSERT_TRUE(logind.start());
    ASSERT_TRUE(logind.addProperty(QStringLiteral("LidClosed"), QStringLiteral("<true>")));
    EXPECT_TRUE(fdn::testing::runTask(isLidClosed()));
}

TEST(LidStateLogindTest, AnAnswerOfAnotherTypeIsNoAnswer)
{
    ASSERT_TRUE(MockNetworkManager::available()) << "python3-dbusmock is missing: run scripts/bootstrap";
    ASSERT_TRUE(MockNetworkManager::ensureBus()) << "no private system bus could be started";
    MockLogind logind;
    ASSERT_TRUE(logind.start());
    ASSERT_TRUE(logind.addProperty(QStringLiteral("LidClosed"), QStringLiteral("<'yes'>")));
    EXPECT_EQ(fdn::testing::runTask(isLidClosed()), acpiLidClosed().value_or(false));
}

} // namespace
} // namespace vorela
