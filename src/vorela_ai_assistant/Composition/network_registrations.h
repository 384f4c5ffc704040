#pragma once

// Network state in the service container: the one shared network monitor, made idle on the
// main thread (the operational telemetry integration starts it) and kept for the whole process.

#include "Foundation/container.h"

#include <memory>

namespace vorela::speech {
class NetworkMonitoring;
}

namespace vorela {

// The address of the reachability probe's page; without it only the network path decides.
inline const QString networkProbeURLConfigKey = QStringLiteral("NETWORK_PROBE_URL");

std::shared_ptr<speech::NetworkMonitoring> makeNetworkMonitor(fdn::ServiceContainer& container);

inline const fdn::Key<speech::NetworkMonitoring> networkMonitorKey{
    QStringLiteral("networkMonitor"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeNetworkMonitor};

} // namespace vorela
