#pragma once
// A network answer the test sets: connected or not, with empty status and snapshots.

#include "Network/network_monitoring.h"

namespace vorela::making_testing {

class FixedNetworkMonitor final : public speech::NetworkMonitoring
{
public:
    bool connected = true;

    QCoro::Task<bool> isConnected() override { co_return connected; }
    QCoro::Task<bool> isConnectedNow() override
    {
        const bool answer = connected;
        co_return answer;
    }
    QCoro::Task<speech::NetworkStatus> currentNetworkStatus() override { co_return speech::NetworkStatus{}; }
    fdn::AsyncStream<bool> connectivityUpdates() override { return fdn::makeStream<bool>().stream; }
    fdn::AsyncStream<speech::NetworkStatus> networkStatusUpdates() override
    {
        return fdn::makeStream<speech::NetworkStatus>().stream;
    }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> checkReachabilityNow() override { co_return; }
    QCoro::Task<speech::NetworkSnapshot> networkSnapshot() override { co_return speech::NetworkSnapshot{}; }
    QCoro::Task<std::optional<speech::CaptivePortalEvent>> takeCaptivePortalEvent() override { co_return std::nullopt; }
};

} // namespace vorela::making_testing
