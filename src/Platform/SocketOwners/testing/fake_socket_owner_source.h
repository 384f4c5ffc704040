#pragma once

// Listening sockets the test sets, another user's among them if it likes.

#include "Platform/SocketOwners/socket_owner_source.h"

namespace Platform::SocketOwners {

class FakeSocketOwnerSource final : public SocketOwnerSource
{
public:
    // nullopt: the table cannot be read.
    std::optional<std::vector<ListeningSocket>> sockets = std::vector<ListeningSocket>{};
    int reads = 0;

    std::optional<std::vector<ListeningSocket>> listeningSockets() override
    {
        ++reads;
        return sockets;
    }
};

} // namespace Platform::SocketOwners
