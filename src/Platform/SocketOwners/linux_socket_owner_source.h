#pragma once

// The listening sockets as the kernel lists them in <proc>/net/tcp and <proc>/net/tcp6.

#include "Platform/SocketOwners/socket_owner_source.h"

#include <QString>

namespace Platform::SocketOwners {

class LinuxSocketOwnerSource final : public SocketOwnerSource
{
public:
    explicit LinuxSocketOwnerSource(QString procRoot = QStringLiteral("/proc"));
    // nullopt only when neither table can be read (a kernel without IPv6 has no tcp6).
    std::optional<std::vector<ListeningSocket>> listeningSockets() override;

private:
    QString m_procRoot;
};

} // namespace Platform::SocketOwners
