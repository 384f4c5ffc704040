#include "Platform/SocketOwners/linux_socket_owner_source.h"

#include "Foundation/loopback_peers.h"
#include "Foundation/log.h"
#include "Platform/SocketOwners/netlink_socket_owner_source.h"
#include "Platform/SocketOwners/proc_net_tcp.h"

#include <QFile>

#include <unistd.h>

namespace Platform::SocketOwners {

namespace {

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::StrictConversion);
}

} // namespace

LinuxSocketOwnerSource::LinuxSocketOwnerSource(QString procRoot) : m_procRoot(std::move(procRoot)) {}

std::optional<std::vector<ListeningSocket>> LinuxSocketOwnerSource::listeningSockets()
{
    std::vector<ListeningSocket> sockets;
    bool readAny = false;
    for (const bool ipv6 : {false, true}) {
        QFile file(m_procRoot + (ipv6 ? QStringLiteral("/net/tcp6") : QStringLiteral("/net/tcp")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        readAny = true;
        for (const ProcNetTcpEntry& entry : parseProcNetTcp(file.readAll(), ipv6)) {
            if (entry.isListening())
                sockets.push_back({entry.localAddress, entry.localPort, entry.owner});
        }
    }
    if (!readAny)
        return std::nullopt;
    return sockets;
}

namespace {

// The kernel's socket diagnostics, and its tables under /proc where those do not answer.
class SystemSocketOwnerSource final : public SocketOwnerSource
{
public:
    std::optional<std::vector<ListeningSocket>> listeningSockets() override
    {
        if (auto sockets = m_netlink.listeningSockets())
            return sockets;
        return m_tables.listeningSockets();
    }

private:
    NetlinkSocketOwnerSource m_netlink;
    LinuxSocketOwnerSource m_tables;
};

} // namespace

SocketOwnerSource& systemSocketOwners()
{
    static SystemSocketOwnerSource source;
    return source;
}

std::vector<ListeningSocket> listenersFor(const std::vector<ListeningSocket>& sockets,
                                          const std::vector<QHostAddress>& addresses, quint16 port)
{
    std::vector<ListeningSocket> found;
    const QHostAddress anyIpv4(QHostAddress::AnyIPv4);
    const QHostAddress anyIpv6(QHostAddress::AnyIPv6);
    for (const ListeningSocket& socket : sockets) {
        if (socket.port != port)
            continue;
        bool takes = sameAddress(socket.address, anyIpv6);
        for (const QHostAddress& address : addresses) {
            const bool ipv4 = address.protocol() == QHostAddress::IPv4Protocol;
            takes = takes || sameAddress(socket.address, address) || (ipv4 && sameAddress(socket.address, anyIpv4))
                || (ipv4 && sameAddress(socket.address, QHostAddress(address.toIPv6Address())));
        }
        if (takes)
            found.push_back(socket);
    }
    return found;
}

LoopbackListenerGuard::LoopbackListenerGuard(SocketOwnerSource& source, uid_t ownUid)
    : m_source(source)
    , m_ownUid(ownUid)
{
}

bool LoopbackListenerGuard::isOwn(const std::vector<QHostAddress>& addresses, quint16 port)
{
    QString why;
    // A port nobody listens on is a service that is not running, which its client reports; a
    // listener of someone else's is worth a warning.
    bool warns = true;
    const auto sockets = m_source.listeningSockets();
    if (!sockets) {
        why = QStringLiteral("the system's socket table cannot be read");
    } else {
        const std::vector<ListeningSocket> listeners = listenersFor(*sockets, addresses, port);
        if (listeners.empty()) {
            why = QStringLiteral("nothing listens there");
            warns = false;
        }
        for (const ListeningSocket& listener : listeners) {
            if (listener.owner != m_ownUid) {
                why = QStringLiteral("the listener there belongs to another user (uid %1)").arg(listener.owner);
                warns = true;
            }
        }
    }
    QStringList names;
    for (const QHostAddress& address : addresses)
        names << address.toString();
    const std::pair key{names.join(QLatin1Char(',')), port};
    std::lock_guard lock(m_mutex);
    if (why.isEmpty()) {
        m_refused.erase(key);
        return true;
    }
    if (m_refused.insert(key).second) {
        ++m_logged;
        static const fdn::Logger log(QStringLiteral("com.vorela.ai-assistant.LoopbackListenerGuard"));
        const QString line = QStringLiteral("Nothing sent to %1 port %2: %3").arg(key.first).arg(port).arg(why);
        if (warns)
            log.warning(line);
        else
            log.info(line);
    }
    return false;
}

int LoopbackListenerGuard::loggedRefusals() const
{
    std::lock_guard lock(m_mutex);
    return m_logged;
}

void guardLoopbackListeners()
{
    static LoopbackListenerGuard guard(systemSocketOwners(), ::geteuid());
    fdn::setLoopbackListenerCheck(
        [](const std::vector<QHostAddress>& addresses, quint16 port) { return guard.isOwn(addresses, port); });
}

} // namespace Platform::SocketOwners
