#include "Platform/NetworkPath/network_manager_p.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUuid>

#include <qcoro/qcorodbuspendingcall.h>

namespace NetworkPath {
namespace detail {
namespace {

constexpr uint stateConnectedSite = 60;
constexpr uint deviceActivated = 100;
constexpr uint meteredYes = 1;
constexpr uint meteredGuessYes = 3;
constexpr uint connectivityUnknown = 0;
constexpr uint connectivityPortal = 2;
constexpr uint activeConnectionActivating = 1;
constexpr uint activeConnectionActivated = 2;

const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");

uint unsignedOf(const QVariantMap& map, const QString& key, uint fallback = 0);
QStringList pathsOf(const QVariantMap& map, const QString& key);

QDBusMessage getAllCall(const QString& path, const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        networkManagerService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << interface;
    return call;
}

std::optional<QVariantMap> propertiesOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(argument);
}

std::optional<QVariantMap> getAll(const QDBusConnection& bus, const QString& path, const QString& interface,
                                  std::chrono::milliseconds timeout)
{
    return propertiesOf(bus.call(getAllCall(path, interface), QDBus::Block, static_cast<int>(timeout.count())));
}

QCoro::Task<std::optional<QVariantMap>> getAllAsync(QDBusConnection bus, QString path, QString interface, int timeout)
{
    const QDBusMessage call = getAllCall(path, interface);
    const QDBusPendingCall pending = bus.asyncCall(call, timeout);
    const QDBusMessage reply = co_await pending;
    co_return propertiesOf(reply);
}

const QString activeConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

bool isVpnConnection(const QVariantMap& active)
{
    const QString type = active.value(QStringLiteral("Type")).toString();
    const uint state = unsignedOf(active, QStringLiteral("State"));
    return (type == QLatin1String("vpn") || type == QLatin1String("wireguard"))
        && (state == activeConnectionActivating || state == activeConnectionActivated);
}

QCoro::Task<std::optional<bool>> askVpn(QString busName, int timeout)
{
    const QDBusConnection bus = detail::connectSystemBus(busName);
    if (!bus.isConnected())
        co_return std::nullopt;
    const std::optional<QVariantMap> manager = co_await getAllAsync(bus, managerPath, networkManagerService, timeout);
    if (!manager)
        co_return std::nullopt;
    const QStringList connections = pathsOf(*manager, QStringLiteral("ActiveConnections"));
    for (const QString& connection : connections) {
        const std::optional<QVariantMap> active = co_await getAllAsync(bus, connection, activeConnectionInterface,
                                                                       timeout);
        const bool vpn = active && isVpnConnection(*active);
        if (vpn)
            co_return true;
    }
    co_return false;
}

uint unsignedOf(const QVariantMap& map, const QString& key, uint fallback)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? number : fallback;
}

QString pathOf(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QStringList pathsOf(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    QStringList paths;
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("ao"))
            return paths;
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(argument);
        for (const QDBusObjectPath& object : objects)
            paths.append(object.path());
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        const auto objects = value.value<QList<QDBusObjectPath>>();
        for (const QDBusObjectPath& object : objects)
            paths.append(object.path());
    }
    return paths;
}

InterfaceType typeOfDevice(uint deviceType)
{
    switch (deviceType) {
    case 1: // ethernet
        return InterfaceType::wiredEthernet;
    case 2: // wifi
        return InterfaceType::wifi;
    case 8: // modem
        return InterfaceType::cellular;
    case 32: // loopback
        return InterfaceType::loopback;
    default:
        return InterfaceType::other;
    }
}

bool isSet(const QString& objectPath)
{
    return !objectPath.isEmpty() && objectPath != QLatin1String("/");
}

} // namespace

QDBusConnection connectSystemBus(const QString& name)
{
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

std::optional<Path> readNetworkManagerPath(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        return std::nullopt;
    const auto manager = getAll(bus, managerPath, networkManagerService, timeout);
    if (!manager)
        return std::nullopt;
    Path path;
    path.satisfied = unsignedOf(*manager, QStringLiteral("State")) >= stateConnectedSite;
    const uint metered = unsignedOf(*manager, QStringLiteral("Metered"));
    path.expensive = metered == meteredYes || metered == meteredGuessYes;
    const uint connectivity = unsignedOf(*manager, QStringLiteral("Connectivity"), connectivityUnknown);
    if (connectivity != connectivityUnknown)
        path.captivePortal = connectivity == connectivityPortal;

    QStringList primaryDevices;
    const QString primary = pathOf(*manager, QStringLiteral("PrimaryConnection"));
    if (isSet(primary)) {
        if (const auto active = getAll(bus, primary, activeConnectionInterface, timeout))
            primaryDevices = pathsOf(*active, QStringLiteral("Devices"));
    }
    QStringList devices = primaryDevices;
    for (const QString& device : pathsOf(*manager, QStringLiteral("Devices"))) {
        if (!devices.contains(device))
            devices.append(device);
    }
    for (const QString& device : devices) {
        const auto properties = getAll(bus, device, QStringLiteral("org.freedesktop.NetworkManager.Device"), timeout);
        if (!properties || unsignedOf(*properties, QStringLiteral("State")) != deviceActivated)
            continue;
        QString name = properties->value(QStringLiteral("IpInterface")).toString();
        if (name.isEmpty())
            name = properties->value(QStringLiteral("Interface")).toString();
        path.interfaces.push_back({name, typeOfDevice(unsignedOf(*properties, QStringLiteral("DeviceType")))});
        path.supportsIPv4 = path.supportsIPv4 || isSet(pathOf(*properties, QStringLiteral("Ip4Config")));
        path.supportsIPv6 = path.supportsIPv6 || isSet(pathOf(*properties, QStringLiteral("Ip6Config")));
    }
    return path;
}

std::optional<bool> networkManagerVpnActive(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        return std::nullopt;
    const auto manager = getAll(bus, managerPath, networkManagerService, timeout);
    if (!manager)
        return std::nullopt;
    for (const QString& connection : pathsOf(*manager, QStringLiteral("ActiveConnections"))) {
        const auto active = getAll(bus, connection, activeConnectionInterface, timeout);
        if (active && isVpnConnection(*active))
            return true;
    }
    return false;
}

} // namespace detail

namespace {

// One short-lived private connection per question, so no copy of it outlives the call.
template<typename F>
auto withOwnBus(F f)
{
    const QString name = QStringLiteral("vorela.network-path.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    decltype(f(std::declval<const QDBusConnection&>())) result;
    {
        const QDBusConnection bus = detail::connectSystemBus(name);
        result = f(bus);
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

} // namespace

std::optional<Path> readNetworkManagerPath(std::chrono::milliseconds timeout)
{
    return withOwnBus([timeout](const QDBusConnection& bus) { return detail::readNetworkManagerPath(bus, timeout); });
}

std::optional<bool> networkManagerVpnActive(std::chrono::milliseconds timeout)
{
    return withOwnBus([timeout](const QDBusConnection& bus) { return detail::networkManagerVpnActive(bus, timeout); });
}

QCoro::Task<std::optional<bool>> queryNetworkManagerVpn(std::chrono::milliseconds timeout)
{
    const QString name = QStringLiteral("vorela.network-vpn.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The connection lives in the asking coroutine's frame, which is gone once it has answered.
    const std::optional<bool> answer = co_await detail::askVpn(name, static_cast<int>(timeout.count()));
    QDBusConnection::disconnectFromBus(name);
    co_return answer;
}

} // namespace NetworkPath
