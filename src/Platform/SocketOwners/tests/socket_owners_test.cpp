#include "Foundation/errors.h"
#include "Foundation/http.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/SocketOwners/linux_socket_owner_source.h"
#include "Platform/SocketOwners/netlink_socket_owner_source.h"
#include "Platform/SocketOwners/proc_net_tcp.h"
#include "Platform/SocketOwners/socket_owner_source.h"
#include "Platform/SocketOwners/testing/fake_socket_owner_source.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <unistd.h>

using namespace std::chrono_literals;

namespace Platform::SocketOwners {
namespace {

const uid_t us = ::geteuid();
const uid_t someoneElse = ::geteuid() + 1;

TEST(ProcNetTcp, ReadsTheLinesOfBothTablesAndPassesOverTheRest)
{
    const QByteArray ipv4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F96 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 31337 1 "
        "0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0100007F:1F96 01 00000000:00000000 00:00000000 00000000  1000        0 31338 1\n"
        "   2: 0100007G:1F96 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1\n"
        "   3: 0100007F:1F96 00000000:0000 0A 00000000:00000000 00:00000000 00000000  -5        0 1\n"
        "   4: 0100007F:1F96:1 00000000:0000 0A 00000000:00000000 00:00000000 00000000  7        0 1\n"
        "   5: 0100007F:1F96 00000000:0000\n";
    const auto entries = parseProcNetTcp(ipv4, false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].localAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(entries[0].localPort, 8086);
    EXPECT_TRUE(entries[0].isListening());
    EXPECT_EQ(entries[0].owner, 1001u);
    EXPECT_EQ(entries[0].inode, 31337u);
    EXPECT_EQ(entries[1].remotePort, 8086);
    EXPECT_EQ(entries[1].localPort, 40000);
    EXPECT_FALSE(entries[1].isListening());

    const QByteArray ipv6 = "   0: 00000000000000000000000001000000:1F96 00000000000000000000000000000000:0000 0A "
                            "00000000:00000000 00:00000000 00000000  1001        0 4242 1\n"
                            "   1: 0000000000000000FFFF00000100007F:1F97 00000000000000000000000000000000:0000 0A "
                            "00000000:00000000 00:00000000 00000000  1002        0 4243 1\n";
    const auto six = parseProcNetTcp(ipv6, true);
    ASSERT_EQ(six.size(), 2u);
    EXPECT_EQ(six[0].localAddress, QHostAddress(QStringLiteral("::1")));
    EXPECT_EQ(six[1].localAddress.toString(), QStringLiteral("::ffff:127.0.0.1"));
    EXPECT_EQ(six[1].owner, 1002u);
    // A table of one family read as the other gives nothing.
    EXPECT_TRUE(parseProcNetTcp(ipv6, false).empty());
    EXPECT_TRUE(parseProcNetTcp(ipv4, true).empty());
}

TEST(LinuxSocketOwnerSource, NamesUsAsTheOwnerOfOurOwnListener)
{
    for (const QHostAddress& address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpServer server;
        if (!server.listen(address, 0)) {
            EXPECT_NE(address, QHostAddress(QHostAddress::LocalHost)) << "no listener on 127.0.0.1";
            continue;
        }
        LinuxSocketOwnerSource source;
        const auto sockets = source.listeningSockets();
        ASSERT_TRUE(sockets);
        // Another program's wildcard listener may hold the same port number: only ours is bound
        // to this very address. A table that changes while it is read may give its line twice.
        std::vector<ListeningSocket> ours = listenersFor(*sockets, {address}, server.serverPort());
        std::erase_if(ours, [&](const ListeningSocket& socket) { return socket.address != address; });
        ASSERT_FALSE(ours.empty()) << address.toString().toStdString();
        for (const ListeningSocket& socket : ours)
            EXPECT_EQ(socket.owner, us);
    }
}

// The kernel's socket diagnostics list the same listening sockets, owners included, as its
// tables under /proc.
TEST(NetlinkSocketOwnerSource, ListsWhatTheProcTablesList)
{
    QTcpServer ipv4;
    ASSERT_TRUE(ipv4.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QTcpServer ipv6;
    const bool hasIpv6 = ipv6.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0);
    QTcpServer any;
    ASSERT_TRUE(any.listen(QHostAddress(QHostAddress::Any), 0));
    const auto asked = NetlinkSocketOwnerSource().listeningSockets();
    const auto read = LinuxSocketOwnerSource().listeningSockets();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(read);
    // Ours only, by address and port, each once: other programs' listeners come and go between
    // the two readings, one may hold one of our port numbers at another address, and a /proc
    // table that changes while it is read may give a line twice.
    const auto at = [](const ListeningSocket& socket, const QTcpServer& server,
                       std::initializer_list<QHostAddress::SpecialAddress> addresses) {
        return socket.port != 0 && socket.port == server.serverPort()
            && std::any_of(addresses.begin(), addresses.end(), [&socket](QHostAddress::SpecialAddress address) {
                   return socket.address.isEqual(QHostAddress(address), QHostAddress::StrictConversion);
               });
    };
    const auto lines = [&](const std::vector<ListeningSocket>& sockets) {
        QStringList found;
        for (const ListeningSocket& socket : sockets) {
            if (at(socket, ipv4, {QHostAddress::LocalHost})
                || (hasIpv6 && at(socket, ipv6, {QHostAddress::LocalHostIPv6}))
                || at(socket, any, {QHostAddress::AnyIPv4, QHostAddress::AnyIPv6}))
                found << QStringLiteral("%1 %2 %3").arg(socket.address.toString()).arg(socket.port).arg(socket.owner);
        }
        found.removeDuplicates();
        found.sort();
        return found;
    };
    QStringList askedLines = lines(*asked);
    QStringList readLines = lines(*read);
    EXPECT_EQ(askedLines.size(), hasIpv6 ? 3 : 2);
    EXPECT_EQ(askedLines, readLines);
    for (const auto& [server, address] : {std::pair{&ipv4, QHostAddress(QHostAddress::LocalHost)},
                                          std::pair{&any, QHostAddress(QHostAddress::LocalHost)}}) {
        const auto ours = listenersFor(*asked, {address}, server->serverPort());
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours.front().owner, us);
    }
    if (hasIpv6) {
        EXPECT_EQ(listenersFor(*asked, {QHostAddress(QHostAddress::LocalHostIPv6)}, ipv6.serverPort()).size(), 1u);
    }
}

TEST(LoopbackListenerGuard, AllowsOnlyWhereEveryListenerIsOurs)
{
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    const auto at = [](const char* address, uid_t owner, quint16 port = 8086) {
        return ListeningSocket{QHostAddress(QString::fromLatin1(address)), port, owner};
    };
    const struct
    {
        const char* name;
        std::optional<std::vector<ListeningSocket>> sockets;
        std::vector<QHostAddress> target;
        bool allowed;
    } cases[] = {
        {"ours", std::vector{at("127.0.0.1", us)}, {v4}, true},
        {"another user's", std::vector{at("127.0.0.1", someoneElse)}, {v4}, false},
        {"another user's on every IPv4 address", std::vector{at("0.0.0.0", someoneElse)}, {v4}, false},
        {"another user's on every address", std::vector{at("::", someoneElse)}, {v4}, false},
        {"another user's on every address, asked by IPv6", std::vector{at("::", someoneElse)}, {v6}, false},
        {"another user's on the mapped address", std::vector{at("::ffff:127.0.0.1", someoneElse)}, {v4}, false},
        {"ours and another user's sharing the port",
         std::vector{at("127.0.0.1", us), at("0.0.0.0", someoneElse)},
         {v4},
         false},
        {"another user's on another port",
         std::vector{at("127.0.0.1", us), at("127.0.0.1", someoneElse, 8087)},
         {v4},
         true},
        {"another user's on the other loopback family",
         std::vector{at("127.0.0.1", us), at("::1", someoneElse)},
         {v4},
         true},
        {"localhost reaching another user's IPv6 listener",
         std::vector{at("127.0.0.1", us), at("::1", someoneElse)},
         {v4, v6},
         false},
        {"nothing listening", std::vector<ListeningSocket>{}, {v4}, false},
        {"an unreadable table", std::nullopt, {v4}, false},
    };
    for (const auto& c : cases) {
        FakeSocketOwnerSource source;
        source.sockets = c.sockets;
        LoopbackListenerGuard guard(source, us);
        EXPECT_EQ(guard.isOwn(c.target, 8086), c.allowed) << c.name;
    }
}

TEST(LoopbackListenerGuard, LogsARefusedListenerOnceUntilItIsAllowedAgain)
{
    FakeSocketOwnerSource source;
    source.sockets = std::vector{ListeningSocket{QHostAddress(QHostAddress::LocalHost), 8086, someoneElse}};
    LoopbackListenerGuard guard(source, us);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(guard.isOwn({QHostAddress(QHostAddress::LocalHost)}, 8086));
    EXPECT_EQ(guard.loggedRefusals(), 1);
    EXPECT_EQ(source.reads, 3) << "each send asks anew";
    source.sockets->front().owner = us;
    EXPECT_TRUE(guard.isOwn({QHostAddress(QHostAddress::LocalHost)}, 8086));
    source.sockets->front().owner = someoneElse;
    EXPECT_FALSE(guard.isOwn({QHostAddress(QHostAddress::LocalHost)}, 8086));
    EXPECT_EQ(guard.loggedRefusals(), 2);
}

// Answers every request with an empty 204 and counts the connections it took.
class CountingListener
{
public:
    CountingListener()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    static inline QByteArray received;

private:
    QTcpServer m_server;
};

TEST(LoopbackListenerGuard, ClientsSendNoTokenToAnotherUsersListener)
{
    fdn::FakeClock clock;
    CountingListener listener;
    CountingListener::received.clear();
    FakeSocketOwnerSource source;
    source.sockets = std::vector{ListeningSocket{QHostAddress(QHostAddress::LocalHost), listener.port(), someoneElse}};
    LoopbackListenerGuard guard(source, us);
    fdn::setLoopbackListenerCheck(
        [&guard](const std::vector<QHostAddress>& addresses, quint16 port) { return guard.isOwn(addresses, port); });

    fdn::HttpClient client;
    fdn::HttpRequest request{QUrl(QStringLiteral("http://127.0.0.1:%1/v1/token").arg(listener.port())),
                             "POST",
                             {{"Content-Type", "application/x-www-form-urlencoded"}},
                             "grant_type=refresh_token&refresh_token=secret-refresh",
                             3s};
    try {
        fdn::testing::runTask(client.send(request), clock);
        ADD_FAILURE() << "sent";
    } catch (const fdn::HttpError& e) {
        EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError) << e.what();
    }
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(listener.connections, 0);
    EXPECT_FALSE(CountingListener::received.contains("secret-refresh"));

    // Once the listener is ours the same request goes out.
    source.sockets->front().owner = us;
    EXPECT_EQ(fdn::testing::runTask(client.send(request), clock).status, 204);
    EXPECT_EQ(listener.connections, 1);
    // Another machine's address is never looked up.
    const int reads = source.reads;
    EXPECT_TRUE(fdn::mayReachLoopbackPeer(QUrl(QStringLiteral("https://id.example/v1/token"))));
    EXPECT_EQ(source.reads, reads);
    fdn::setLoopbackListenerCheck({});
}

} // namespace
} // namespace Platform::SocketOwners
