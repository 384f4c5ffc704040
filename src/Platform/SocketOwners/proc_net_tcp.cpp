#include "Platform/SocketOwners/proc_net_tcp.h"

#include <QByteArray>
#include <QList>

#include <cstring>
#include <optional>

namespace Platform::SocketOwners {

namespace {

std::optional<quint64> number(const QByteArray& text, int base, quint64 maximum)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, base);
    if (!ok || value > maximum)
        return std::nullopt;
    return value;
}

// Each 32-bit word is printed as the machine holds it, so its bytes in memory are the address's.
std::optional<QHostAddress> address(const QByteArray& hex, bool ipv6)
{
    const qsizetype words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype i = 0; i < words; ++i) {
        const auto word = number(hex.mid(i * 8, 8), 16, 0xffffffffu);
        if (!word)
            return std::nullopt;
        const quint32 value = static_cast<quint32>(*word);
        std::memcpy(bytes + i * 4, &value, 4);
    }
    if (!ipv6) {
        quint32 networkOrder = 0;
        for (int i = 0; i < 4; ++i)
            networkOrder = (networkOrder << 8) | bytes[i];
        return QHostAddress(networkOrder);
    }
    return QHostAddress(bytes);
}

std::optional<std::pair<QHostAddress, quint16>> endpoint(const QByteArray& text, bool ipv6)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0 || text.indexOf(':', colon + 1) >= 0)
        return std::nullopt;
    const auto host = address(text.left(colon), ipv6);
    const QByteArray portText = text.mid(colon + 1);
    const auto port = portText.size() == 4 ? number(portText, 16, 0xffff) : std::nullopt;
    if (!host || !port)
        return std::nullopt;
    return std::pair{*host, static_cast<quint16>(*port)};
}

std::optional<ProcNetTcpEntry> entry(const QByteArray& line, bool ipv6)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 10 || !fields[0].endsWith(':') || !number(fields[0].chopped(1), 10, 0xffffffffu))
        return std::nullopt;
    const auto local = endpoint(fields[1], ipv6);
    const auto remote = endpoint(fields[2], ipv6);
    const auto state = fields[3].size() == 2 ? number(fields[3], 16, 0xff) : std::nullopt;
    const auto owner = number(fields[7], 10, 0xffffffffu);
    const auto inode = number(fields[9], 10, ~quint64(0));
    if (!local || !remote || !state || !owner || !inode)
        return std::nullopt;
    ProcNetTcpEntry parsed;
    parsed.localAddress = local->first;
    parsed.localPort = local->second;
    parsed.remoteAddress = remote->first;
    parsed.remotePort = remote->second;
    parsed.state = static_cast<int>(*state);
    parsed.owner = static_cast<uid_t>(*owner);
    parsed.inode = *inode;
    return parsed;
}

} // namespace

std::vector<ProcNetTcpEntry> parseProcNetTcp(QByteArrayView table, bool ipv6)
{
    std::vector<ProcNetTcpEntry> entries;
    const QByteArray text = table.toByteArray();
    for (const QByteArray& line : text.split('\n')) {
        if (auto parsed = entry(line, ipv6))
            entries.push_back(std::move(*parsed));
    }
    return entries;
}

} // namespace Platform::SocketOwners
