// The monitor and the detector on the system's own sources: NetworkManager's stand-in on a
// private bus, a loopback probe page, and tunnel links in a network namespace of the test's own.
#include "Network/network_monitor.h"
#include "Network/vpn_detector.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/testing/run.h"
#include "Platform/NetworkPath/testing/network_sandbox.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using fdn::testing::runTask;
using NetworkPath::testing::MockNetworkManager;

// Answers every request with status 200 and `body`, then closes.
class ProbePage
{
public:
    ProbePage()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort())
                    + QStringLiteral("/connectivity-check.html"));
    }

    QByteArray body = NetworkMonitor::expectedPage().toUtf8();
    int requests = 0;

private:
    QTcpServer m_server;
};

class NetworkSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MockNetworkManager::available()) << "python3-dbusmock is missing: run scripts/bootstrap";
        ASSERT_TRUE(nm.start());
    }

    MockNetworkManager nm;
};

TEST_F(NetworkSystemTest, MonitorCombinesNetworkManagerAndTheProbePage)
{
    ProbePage page;
    NetworkMonitorTimings timings;
    timings.firstProbeDelay = std::chrono::milliseconds(10);
    timings.probeAfterPathDelay = std::chrono::milliseconds(10);
    auto monitor = NetworkMonitor::create(fdn::mainExecutor(), NetworkPath::makeSystemDetailedPathMonitor(),
                                          makeHttpReachabilityProber(), page.url(), timings);
    runTask(monitor->start());
    EXPECT_TRUE(runTask(monitor->isConnected()));
    runTask(monitor->checkReachabilityNow());
    EXPECT_GE(page.requests, 1);
    EXPECT_TRUE(runTask(monitor->isConnected()));
    // On a loaded machine the page can answer before NetworkManager's first path has reached the
    // monitor, which counts as offline until then.
    const auto statusWithin = [&monitor](NetworkStatus wanted, int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        NetworkStatus status = runTask(monitor->currentNetworkStatus());
        while (status != wanted && !deadline.hasExpired()) {
            fdn::testing::runUntilIdle();
            QThread::msleep(20);
            status = runTask(monitor->currentNetworkStatus());
        }
        return status;
    };
    EXPECT_EQ(statusWithin(NetworkStatus::stable, 10000), NetworkStatus::stable);
    EXPECT_FALSE(runTask(monitor->takeCaptivePortalEvent()).has_value());

    page.body = "<html><body>Sign in to the hotel network</body></html>";
    runTask(monitor->checkReachabilityNow());
    const auto event = runTask(monitor->takeCaptivePortalEvent());
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->detected);
    EXPECT_EQ(event->responseExcerpt, QString::fromUtf8(page.body));
    EXPECT_FALSE(runTask(monitor->isConnected()));

    // NetworkManager going offline reaches the monitor through its signals.
    ASSERT_TRUE(nm.call(MockNetworkManager::managerPath(),
                        QStringLiteral("org.freedesktop.DBus.Mock.SetGlobalConnectionState"), {QStringLiteral("20")}));
    EXPECT_EQ(statusWithin(NetworkStatus::offline, 10000), NetworkStatus::offline);
    runTask(monitor->shutdown());
}

TEST(HttpReachabilityProberTest, AnswersReadAtMostTheirFirst64KiBAndFailuresAreSorted)
{
    ProbePage page;
    page.body = QByteArray(8 * 1024 * 1024, 'x');
    const auto prober = makeHttpReachabilityProber();
    const ProbeResult big = runTask(prober->probe(page.url(), std::chrono::seconds(10), {}));
    ASSERT_TRUE(std::holds_alternative<ProbeAnswer>(big));
    EXPECT_EQ(std::get<ProbeAnswer>(big).status, 200);
    EXPECT_EQ(std::get<ProbeAnswer>(big).body.size(), 64 * 1024);

    // Nothing listens on the port once the page is gone.
    QUrl closed = page.url();
    {
        QTcpServer taken;
        taken.listen(QHostAddress::LocalHost);
        closed.setPort(taken.serverPort());
    }
    const ProbeResult refused = runTask(prober->probe(closed, std::chrono::seconds(10), {}));
    ASSERT_TRUE(std::holds_alternative<ProbeFailure>(refused));
    EXPECT_EQ(std::get<ProbeFailure>(refused), ProbeFailure::cannotReachHost);

    // A server that accepts and never answers runs into the whole-transfer limit.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    QUrl quiet = page.url();
    quiet.setPort(silent.serverPort());
    const ProbeResult timedOut = runTask(prober->probe(quiet, std::chrono::milliseconds(200), {}));
    ASSERT_TRUE(std::holds_alternative<ProbeFailure>(timedOut));
    EXPECT_EQ(std::get<ProbeFailure>(timedOut), ProbeFailure::connectionLost);

    // A stop ends the wait at once.
    std::stop_source stop;
    QTimer::singleShot(50, [&stop] { stop.request_stop(); });
    EXPECT_THROW(runTask(prober->probe(quiet, std::chrono::seconds(10), stop.get_token())), fdn::CancellationError);
}

TEST_F(NetworkSystemTest, NetworkManagersWireGuardConnectionIsAVpn)
{
    const VPNDetector detector;
    auto result = runTask(detector.detectViaNetworkManager());
    EXPECT_EQ(result, (VPNDetectionResult{false, std::nullopt, QStringLiteral("NetworkManager")}));

    const QString path = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/wg");
    ASSERT_TRUE(
        nm.call(MockNetworkManager::managerPath(), QStringLiteral("org.freedesktop.DBus.Mock.AddObject"),
                {path, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                 QStringLiteral("{'Type': <'wireguard'>, 'State': <uint32 2>}"), QStringLiteral("@a(ssss) []")}));
    ASSERT_TRUE(
        nm.call(MockNetworkManager::managerPath(), QStringLiteral("org.freedesktop.DBus.Mock.SetProperty"),
                {MockNetworkManager::managerPath(), QStringLiteral("org.freedesktop.NetworkManager"),
                 QStringLiteral("ActiveConnections"), QStringLiteral("<@ao ['") + path + QStringLiteral("']>")}));
    result = runTask(detector.detectViaNetworkManager());
    EXPECT_EQ(result, (VPNDetectionResult{true, std::nullopt, QStringLiteral("NetworkManager")}));
}

TEST(VPNDetectorSystemTest, WithoutNetworkManagerTheQuestionFails)
{
    ASSERT_TRUE(MockNetworkManager::ensureBus()) << "no private system bus could be started";
    const VPNDetector detector;
    EXPECT_EQ(runTask(detector.detectViaNetworkManager()),
              (VPNDetectionResult{false, std::nullopt, QStringLiteral("NetworkManager-failed")}));
}

TEST(VPNDetectorSystemTest, TheScanSkipsADownWg0AndFindsARunningTun0)
{
    using namespace NetworkPath::testing;
    if (!insideNamespace()) {
        ASSERT_TRUE(namespacesAvailable()) << "unprivileged network namespaces are needed (`unshare -rnm true` failed)";
        const ChildRun child = rerunInNamespace(QStringLiteral("ip link add wg0 type veth peer name peer0\n")
                                                + heldTunnel(QStringLiteral("tun0")));
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        return;
    }
    const VPNDetector detector;
    const QDeadlineTimer deadline(5000);
    while (!detector.tunnelInterfaces() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(detector.tunnelInterfaces(),
              (VPNDetectionResult{true, QStringLiteral("tun0"), QStringLiteral("heuristic")}));

    ASSERT_TRUE(run(QStringLiteral("ip"),
                    {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("peer0"), QStringLiteral("up")}));
    ASSERT_TRUE(run(QStringLiteral("ip"),
                    {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wg0"), QStringLiteral("up")}));
    const QDeadlineTimer up(5000);
    while (detector.tunnelInterfaces()->interfaceName != QStringLiteral("wg0") && !up.hasExpired())
        QThread::msleep(20);
    // The system lists wg0 before tun0: the first match answers.
    EXPECT_EQ(detector.tunnelInterfaces(),
              (VPNDetectionResult{true, QStringLiteral("wg0"), QStringLiteral("heuristic")}));
}

} // namespace
} // namespace vorela::speech
