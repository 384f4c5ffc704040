#include "Platform/SocketOwners/netlink_socket_owner_source.h"

#include <QScopeGuard>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform::SocketOwners {

namespace {

// The kernel's TCP_LISTEN state.
constexpr unsigned tcpListen = 10;

QHostAddress addressOf(const inet_diag_msg& message)
{
    if (message.idiag_family == AF_INET) {
        quint32 ipv4 = 0;
        std::memcpy(&ipv4, message.id.idiag_src, sizeof ipv4);
        return QHostAddress(qFromBigEndian(ipv4));
    }
    Q_IPV6ADDR ipv6;
    static_assert(sizeof ipv6.c == sizeof message.id.idiag_src);
    std::memcpy(ipv6.c, message.id.idiag_src, sizeof ipv6.c);
    return QHostAddress(ipv6);
}

// Appends the family's listening TCP sockets; false when the kernel gave no whole answer.
bool dumpFamily(int fd, quint8 family, std::vector<ListeningSocket>& sockets)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = family;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = 1u << tcpListen;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        int left = int(got);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (message->idiag_state != tcpListen || message->idiag_family != family)
                continue;
            sockets.push_back(
                {addressOf(*message), qFromBigEndian(message->id.idiag_sport), uid_t(message->idiag_uid)});
        }
    }
}

} // namespace

std::optional<std::vector<ListeningSocket>> NetlinkSocketOwnerSource::listeningSockets()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    std::vector<ListeningSocket> sockets;
    // Both families or nothing: a listener on the IPv6 wildcard takes IPv4 connections too.
    if (!dumpFamily(fd, AF_INET, sockets) || !dumpFamily(fd, AF_INET6, sockets))
        return std::nullopt;
    return sockets;
}

} // namespace Platform::SocketOwners
