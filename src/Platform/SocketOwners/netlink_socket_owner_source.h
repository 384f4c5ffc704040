#pragma once

// The listening sockets as the kernel's socket diagnostics give them over netlink: a query of
// the listening sockets alone, which costs microseconds where reading /proc/net/tcp walks the
// whole connection table (milliseconds on a machine with much memory, three times a read).

#include "Platform/SocketOwners/socket_owner_source.h"

namespace Platform::SocketOwners {

class NetlinkSocketOwnerSource final : public SocketOwnerSource
{
public:
    // nullopt when the kernel does not answer for both families (no socket diagnostics, no
    // IPv6, a refused socket).
    std::optional<std::vector<ListeningSocket>> listeningSockets() override;
};

} // namespace Platform::SocketOwners
