#pragma once

// Who owns the TCP sockets of this machine: before a client hands a token to a listener on a
// loopback address it makes sure the listener is its own user's, since any local user may listen
// on a port our own service left free.

#include <QHostAddress>

#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Platform::SocketOwners {

struct ListeningSocket
{
    QHostAddress address;
    quint16 port = 0;
    uid_t owner = 0;
};

class SocketOwnerSource
{
public:
    virtual ~SocketOwnerSource() = default;
    // Every TCP socket of IPv4 and IPv6 listening now; nullopt when they cannot be read.
    virtual std::optional<std::vector<ListeningSocket>> listeningSockets() = 0;
};

// The sockets of this machine (shared; safe from any thread).
SocketOwnerSource& systemSocketOwners();

// The sockets among `sockets` a connection to one of `addresses` at `port` would arrive at: one
// bound to that address, or to the wildcard of its family (the IPv6 wildcard takes IPv4 too), or
// to the IPv4-mapped form of an IPv4 address.
std::vector<ListeningSocket> listenersFor(const std::vector<ListeningSocket>& sockets,
                                          const std::vector<QHostAddress>& addresses, quint16 port);

// Answers whether a loopback listener is `ownUid`'s; each refused address and port is logged
// once (again only after it was allowed meanwhile). Safe from any thread.
class LoopbackListenerGuard
{
public:
    LoopbackListenerGuard(SocketOwnerSource& source, uid_t ownUid);

    // True when some socket listens there and every one that does is `ownUid`'s.
    bool isOwn(const std::vector<QHostAddress>& addresses, quint16 port);
    // How many refusals were logged.
    int loggedRefusals() const;

private:
    SocketOwnerSource& m_source;
    uid_t m_ownUid;
    mutable std::mutex m_mutex;
    std::set<std::pair<QString, quint16>> m_refused;
    int m_logged = 0;
};

// Installs a guard over the system's sockets and this process's uid as the runtime's loopback
// listener check, for every client of the process.
void guardLoopbackListeners();

} // namespace Platform::SocketOwners
