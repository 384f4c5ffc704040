// Any text as the kernel's TCP table, of either family: every entry read back is one a well-formed
// line could give (an address of the table's family, the state a byte).
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/SocketOwners/proc_net_tcp.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool ipv6 : {false, true}) {
        const auto family = ipv6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol;
        for (const auto& entry : Platform::SocketOwners::parseProcNetTcp(input, ipv6)) {
            if (entry.localAddress.protocol() != family || entry.remoteAddress.protocol() != family)
                fdn::fuzz::fail("an address of the other family");
            if (entry.state < 0 || entry.state > 0xff)
                fdn::fuzz::fail("a state beyond a byte");
        }
    }
    return 0;
}
