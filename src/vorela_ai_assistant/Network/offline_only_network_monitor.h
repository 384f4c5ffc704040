// A network monitor that always reports a device without network, for work that must stay on
// the device: every engine choice behind it falls to the on-device path.
#pragma once

#include "Network/network_monitoring.h"

namespace vorela::speech {

// Answers after a hop to the main thread; never waits for anything else.
class OfflineOnlyNetworkMonitor final : public NetworkMonitoring
{
public:
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> isConnectedNow() override;
    QCoro::Task<NetworkStatus> currentNetworkStatus() override;
    // Each stream yields its one value and finishes.
    fdn::AsyncStream<bool> connectivityUpdates() override;
    fdn::AsyncStream<NetworkStatus> networkStatusUpdates() override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> checkReachabilityNow() override;
    QCoro::Task<NetworkSnapshot> networkSnapshot() override;
    QCoro::Task<std::optional<CaptivePortalEvent>> takeCaptivePortalEvent() override;
};

} // namespace vorela::speech
