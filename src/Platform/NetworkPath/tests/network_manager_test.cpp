// NetworkManager read over D-Bus, against python3-dbusmock's stand-in on a private bus.
#include "Platform/NetworkPath/network_path.h"
#include "Platform/NetworkPath/testing/network_sandbox.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace NetworkPath {
namespace {

using testing::MockNetworkManager;

// The template's methods and the generic ones share one interface.
const QString templateInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString genericInterface = templateInterface;

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MockNetworkManager::available()) << "python3-dbusmock is missing: run scripts/bootstrap";
        ASSERT_TRUE(nm.start());
    }

    bool manager(const char* method, const QStringList& arguments)
    {
        return nm.call(MockNetworkManager::managerPath(), templateInterface + QLatin1Char('.') + QLatin1String(method),
                       arguments);
    }

    bool addProperty(const QString& objectPath, const QString& interface, const QString& name, const QString& value)
    {
        return nm.call(objectPath, genericInterface + QStringLiteral(".AddProperty"), {interface, name, value});
    }

    // An active connection of `type` in `state`, made NetworkManager's only one.
    bool activeConnection(const QString& name, const QString& type, int state)
    {
        const QString path = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/") + name;
        const QString properties = QStringLiteral("{'Type': <'") + type + QStringLiteral("'>, 'State': <uint32 ")
            + QString::number(state) + QStringLiteral(">, 'Devices': <@ao []>}");
        return nm.call(MockNetworkManager::managerPath(), genericInterface + QStringLiteral(".AddObject"),
                       {path, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"), properties,
                        QStringLiteral("@a(ssss) []")})
            && manager("SetProperty",
                       {MockNetworkManager::managerPath(), QStringLiteral("org.freedesktop.NetworkManager"),
                        QStringLiteral("ActiveConnections"), QStringLiteral("<@ao ['") + path + QStringLiteral("']>")});
    }

    MockNetworkManager nm;
};

TEST_F(NetworkManagerTest, PathComesFromStateMeteredDevicesAndConnectivity)
{
    auto path = readNetworkManagerPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->satisfied);
    EXPECT_FALSE(path->expensive);
    EXPECT_FALSE(path->constrained);
    EXPECT_EQ(path->captivePortal, std::optional<bool>(false));
    EXPECT_TRUE(path->interfaces.empty());

    ASSERT_TRUE(
        manager("AddWiFiDevice", {QStringLiteral("mock_WiFi1"), QStringLiteral("wlan0"), QStringLiteral("30")}));
    ASSERT_TRUE(manager("AddEthernetDevice",
                        {QStringLiteral("mock_Ethernet1"), QStringLiteral("eth0"), QStringLiteral("100")}));
    ASSERT_TRUE(addProperty(QStringLiteral("/org/freedesktop/NetworkManager/Devices/mock_Ethernet1"),
                            QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("Ip4Config"),
                            QStringLiteral("<objectpath '/org/freedesktop/NetworkManager/IP4Config/1'>")));
    ASSERT_TRUE(addProperty(MockNetworkManager::managerPath(), QStringLiteral("org.freedesktop.NetworkManager"),
                            QStringLiteral("Metered"), QStringLiteral("<uint32 3>")));
    ASSERT_TRUE(manager("SetConnectivity", {QStringLiteral("2")}));
    path = readNetworkManagerPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->satisfied);
    EXPECT_TRUE(path->expensive);
    EXPECT_EQ(path->captivePortal, std::optional<bool>(true));
    EXPECT_TRUE(path->supportsIPv4);
    EXPECT_FALSE(path->supportsIPv6);
    // The disconnected Wi-Fi device is no usable interface.
    EXPECT_EQ(path->interfaces, (std::vector<Interface>{{QStringLiteral("eth0"), InterfaceType::wiredEthernet}}));

    // Connected to the local network only: below "site".
    ASSERT_TRUE(manager("SetGlobalConnectionState", {QStringLiteral("50")}));
    ASSERT_TRUE(manager("SetConnectivity", {QStringLiteral("0")}));
    path = readNetworkManagerPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->satisfied);
    EXPECT_FALSE(path->captivePortal.has_value());
}

TEST_F(NetworkManagerTest, MonitorFollowsNetworkManagersSignals)
{
    std::mutex lock;
    std::condition_variable told;
    std::vector<Path> paths;
    auto monitor = makeSystemDetailedPathMonitor();
    monitor->start([&](const Path& path) {
        const std::lock_guard guard(lock);
        paths.push_back(path);
        told.notify_all();
    });
    const auto waitFor = [&](const std::function<bool(const Path&)>& wanted) {
        std::unique_lock guard(lock);
        return told.wait_for(guard, std::chrono::seconds(10), [&] { return !paths.empty() && wanted(paths.back()); });
    };
    ASSERT_TRUE(waitFor([](const Path& path) { return path.satisfied; }));

    ASSERT_TRUE(manager("SetGlobalConnectionState", {QStringLiteral("20")}));
    EXPECT_TRUE(waitFor([](const Path& path) { return !path.satisfied; }));
    ASSERT_TRUE(manager("AddEthernetDevice",
                        {QStringLiteral("mock_Ethernet1"), QStringLiteral("eth0"), QStringLiteral("100")}));
    ASSERT_TRUE(manager("SetGlobalConnectionState", {QStringLiteral("70")}));
    EXPECT_TRUE(waitFor([](const Path& path) { return path.satisfied && path.interfaces.size() == 1; }));
    monitor.reset();
}

TEST_F(NetworkManagerTest, VpnAndWireGuardConnectionsCountWhileActivatingOrActive)
{
    EXPECT_EQ(networkManagerVpnActive(), std::optional<bool>(false));
    struct Case
    {
        const char* name;
        const char* type;
        int state;
        bool expected;
    };
    const std::vector<Case> cases{{"wg", "wireguard", 2, true},
                                  {"vpn", "vpn", 1, true},
                                  {"vpnGone", "vpn", 4, false},
                                  {"wired", "802-3-ethernet", 2, false}};
    for (const Case& test : cases) {
        ASSERT_TRUE(activeConnection(QString::fromUtf8(test.name), QString::fromUtf8(test.type), test.state));
        EXPECT_EQ(networkManagerVpnActive(), std::optional<bool>(test.expected)) << test.name;
        EXPECT_EQ(QCoro::waitFor(queryNetworkManagerVpn()), std::optional<bool>(test.expected)) << test.name;
    }
}

TEST(NetworkManagerAbsentTest, NoAnswerWithoutNetworkManager)
{
    ASSERT_TRUE(MockNetworkManager::ensureBus()) << "no private system bus could be started";
    EXPECT_FALSE(readNetworkManagerPath().has_value());
    EXPECT_FALSE(networkManagerVpnActive().has_value());
    EXPECT_FALSE(QCoro::waitFor(queryNetworkManagerVpn()).has_value());
}

} // namespace
} // namespace NetworkPath
