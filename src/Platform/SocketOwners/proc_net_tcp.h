#pragma once

// The lines of /proc/net/tcp and /proc/net/tcp6: the kernel's table of TCP sockets, one per
// line after a heading, addresses as hexadecimal words in the machine's byte order.

#include <QByteArrayView>
#include <QHostAddress>

#include <vector>

#include <sys/types.h>

namespace Platform::SocketOwners {

struct ProcNetTcpEntry
{
    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    // The kernel's TCP state: 0x0A is listening, 0x01 established.
    int state = 0;
    uid_t owner = 0;
    quint64 inode = 0;

    bool isListening() const { return state == 0x0A; }
};

// Every well-formed line of the table; the heading and malformed lines are passed over.
// `ipv6`: the table of tcp6, whose addresses are 32 digits rather than 8.
std::vector<ProcNetTcpEntry> parseProcNetTcp(QByteArrayView table, bool ipv6);

} // namespace Platform::SocketOwners
