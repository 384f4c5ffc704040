#include "Network/offline_only_network_monitor.h"

#include "Foundation/actor.h"

namespace vorela::speech {

namespace {

template<typename T>
fdn::AsyncStream<T> single(T value)
{
    auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
    continuation.finishWith(std::move(value));
    return std::move(stream);
}

} // namespace

QCoro::Task<bool> OfflineOnlyNetworkMonitor::isConnected()
{
    auto answer = [] { return false; };
    const bool connected = co_await fdn::MainActor::isolated(std::move(answer));
    co_return connected;
}

QCoro::Task<bool> OfflineOnlyNetworkMonitor::isConnectedNow()
{
    auto answer = [] { return false; };
    const bool connected = co_await fdn::MainActor::isolated(std::move(answer));
    co_return connected;
}

QCoro::Task<NetworkStatus> OfflineOnlyNetworkMonitor::currentNetworkStatus()
{
    auto answer = [] { return NetworkStatus::offline; };
    const NetworkStatus status = co_await fdn::MainActor::isolated(std::move(answer));
    co_return status;
}

fdn::AsyncStream<bool> OfflineOnlyNetworkMonitor::connectivityUpdates()
{
    return single(false);
}

fdn::AsyncStream<NetworkStatus> OfflineOnlyNetworkMonitor::networkStatusUpdates()
{
    return single(NetworkStatus::offline);
}

QCoro::Task<void> OfflineOnlyNetworkMonitor::start()
{
    auto nothing = [] {};
    co_await fdn::MainActor::isolated(std::move(nothing));
}

QCoro::Task<void> OfflineOnlyNetworkMonitor::checkReachabilityNow()
{
    auto nothing = [] {};
    co_await fdn::MainActor::isolated(std::move(nothing));
}

QCoro::Task<NetworkSnapshot> OfflineOnlyNetworkMonitor::networkSnapshot()
{
    auto answer = [] { return NetworkSnapshot{}; };
    NetworkSnapshot snapshot = co_await fdn::MainActor::isolated(std::move(answer));
    co_return snapshot;
}

QCoro::Task<std::optional<CaptivePortalEvent>> OfflineOnlyNetworkMonitor::takeCaptivePortalEvent()
{
    auto answer = [] { return std::optional<CaptivePortalEvent>(); };
    std::optional<CaptivePortalEvent> event = co_await fdn::MainActor::isolated(std::move(answer));
    co_return event;
}

} // namespace vorela::speech
