// NetworkManager over a given system-bus connection (the path monitor keeps one open on its
// thread for the signals).
#pragma once

#include "Platform/NetworkPath/network_path.h"

#include <QDBusConnection>

namespace NetworkPath::detail {

inline const QString networkManagerService = QStringLiteral("org.freedesktop.NetworkManager");

std::optional<Path> readNetworkManagerPath(const QDBusConnection& bus, std::chrono::milliseconds timeout);
std::optional<bool> networkManagerVpnActive(const QDBusConnection& bus, std::chrono::milliseconds timeout);

// A private connection to the system bus under a name of its own; drop it with
// QDBusConnection::disconnectFromBus(name) once every copy is gone.
QDBusConnection connectSystemBus(const QString& name);

} // namespace NetworkPath::detail
