#include "Platform/NetworkPath/network_path.h"

#include <QFile>
#include <QFileInfo>

#include <ifaddrs.h>
#include <net/if.h>

namespace NetworkPath {

namespace {

constexpr unsigned routeUp = 0x0001;
constexpr unsigned routeReject = 0x0200;

QString sysfs(const QString& name, const char* file)
{
    return QStringLiteral("/sys/class/net/") + name + QLatin1Char('/') + QLatin1String(file);
}

InterfaceType typeOf(const QString& name)
{
    if (QFileInfo::exists(sysfs(name, "wireless")) || QFileInfo::exists(sysfs(name, "phy80211")))
        return InterfaceType::wifi;
    QFile uevent(sysfs(name, "uevent"));
    if (uevent.open(QIODevice::ReadOnly) && uevent.readAll().contains("DEVTYPE=wwan"))
        return InterfaceType::cellular;
    QFile type(sysfs(name, "type"));
    const QByteArray kind = type.open(QIODevice::ReadOnly) ? type.readAll().trimmed() : QByteArray();
    if (kind == "772")
        return InterfaceType::loopback;
    // Only a physical Ethernet card has a device behind it; veth, bridges and tunnels do not.
    if (kind == "1" && QFileInfo::exists(sysfs(name, "device")))
        return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

struct DefaultRoutes
{
    QStringList ipv4;
    QStringList ipv6;
};

DefaultRoutes defaultRoutes()
{
    DefaultRoutes routes;
    QFile ipv4(QStringLiteral("/proc/net/route"));
    if (ipv4.open(QIODevice::ReadOnly)) {
        ipv4.readLine();
        while (!ipv4.atEnd()) {
            const QList<QByteArray> fields = ipv4.readLine().simplified().split(' ');
            if (fields.size() < 8)
                continue;
            bool ok = false;
            const unsigned flags = fields[3].toUInt(&ok, 16);
            if (ok && fields[1] == "00000000" && fields[7] == "00000000" && (flags & routeUp) && !(flags & routeReject))
                routes.ipv4.append(QString::fromUtf8(fields[0]));
        }
    }
    QFile ipv6(QStringLiteral("/proc/net/ipv6_route"));
    if (ipv6.open(QIODevice::ReadOnly)) {
        while (!ipv6.atEnd()) {
            const QList<QByteArray> fields = ipv6.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            bool ok = false;
            const unsigned flags = fields[8].toUInt(&ok, 16);
            if (ok && fields[0] == QByteArray(32, '0') && fields[1] == "00" && (flags & routeUp)
                && !(flags & routeReject) && fields[9] != "lo")
                routes.ipv6.append(QString::fromUtf8(fields[9]));
        }
    }
    return routes;
}

} // namespace

std::optional<std::vector<InterfaceEntry>> interfaceEntries()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<InterfaceEntry> entries;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        entries.push_back({QString::fromUtf8(entry->ifa_name), (entry->ifa_flags & IFF_UP) != 0,
                           (entry->ifa_flags & IFF_RUNNING) != 0});
    }
    ::freeifaddrs(list);
    return entries;
}

Path readKernelPath()
{
    Path path;
    const auto entries = interfaceEntries();
    if (!entries)
        return path;
    QStringList running;
    for (const InterfaceEntry& entry : *entries) {
        if (entry.up && entry.running && !running.contains(entry.name))
            running.append(entry.name);
    }
    const DefaultRoutes routes = defaultRoutes();
    QStringList carrying;
    for (const QString& name : routes.ipv4) {
        if (running.contains(name)) {
            path.supportsIPv4 = true;
            if (!carrying.contains(name))
                carrying.append(name);
        }
    }
    for (const QString& name : routes.ipv6) {
        if (running.contains(name)) {
            path.supportsIPv6 = true;
            if (!carrying.contains(name))
                carrying.append(name);
        }
    }
    path.satisfied = path.supportsIPv4 || path.supportsIPv6;
    QStringList ordered = carrying;
    for (const QString& name : running) {
        if (!ordered.contains(name))
            ordered.append(name);
    }
    for (const QString& name : ordered) {
        const InterfaceType type = typeOf(name);
        if (type != InterfaceType::loopback)
            path.interfaces.push_back({name, type});
    }
    return path;
}

} // namespace NetworkPath
