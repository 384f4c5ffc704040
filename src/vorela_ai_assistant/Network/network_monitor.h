// The shared network monitor: the system's network path combined with a plain HTTP probe of a
// known page, repeated on a timer, whose answers and latencies decide connectivity, a three-level
// status and captive-portal events.
#pragma once

#include "Network/network_monitoring.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/oneshot.h"
#include "Platform/NetworkPath/network_path.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace fdn {
class EventLoopThread;
}

namespace vorela::speech {

struct ProbeAnswer
{
    int status = 0;
    QByteArray body;
};

// Transport failures, grouped by the latency penalty they carry.
enum class ProbeFailure {
    cannotReachHost, // name lookup failed, host not found, connection refused: at least 3 s
    connectionLost, // no network, connection lost, timed out: 5 s
    other, // at least 2 s
};

using ProbeResult = std::variant<ProbeAnswer, ProbeFailure>;

class ReachabilityProber
{
public:
    virtual ~ReachabilityProber() = default;
    // A GET past every cache, called on the monitor's executor. Never throws, except
    // CancellationError when `stop` fires.
    virtual QCoro::Task<ProbeResult> probe(QUrl url, std::chrono::milliseconds timeout, std::stop_token stop) = 0;
};

// Over a network access manager made on the first probe's thread; reads at most 64 KiB of a
// body and gives up on the whole transfer at the time-out.
std::shared_ptr<ReachabilityProber> makeHttpReachabilityProber();

struct NetworkMonitorTimings
{
    fdn::Duration firstProbeDelay = std::chrono::seconds(1);
    fdn::Duration probeAfterPathDelay = std::chrono::milliseconds(500);
    fdn::Duration reachabilityCheckInterval = std::chrono::seconds(5);
    std::chrono::milliseconds probeTimeout{10000};
    // How long `isConnected` and `currentNetworkStatus` wait for a first status before
    // answering as if connected.
    fdn::Duration initialStatusLimit = std::chrono::seconds(11);
};

namespace detail {
// A base of its own, before the actor: the thread must end after the actor has let go of its
// executor, or the executor outlives its thread.
struct OwnedThread
{
    std::unique_ptr<fdn::EventLoopThread> m_thread;
};
} // namespace detail

class NetworkMonitor final : private detail::OwnedThread,
                             public NetworkMonitoring,
                             public fdn::Actor,
                             public std::enable_shared_from_this<NetworkMonitor>
{
public:
    // Idle until start(). The path monitor is started by start(); `probeURL` nullopt (or not a
    // URL) skips every probe.
    static std::shared_ptr<NetworkMonitor> create(fdn::Executor& executor,
                                                  std::unique_ptr<NetworkPath::DetailedPathMonitor> pathMonitor,
                                                  std::shared_ptr<ReachabilityProber> prober,
                                                  std::optional<QUrl> probeURL, NetworkMonitorTimings timings = {},
                                                  fdn::Clock& clock = fdn::defaultClock());
    ~NetworkMonitor() override;

    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> isConnectedNow() override;
    QCoro::Task<NetworkStatus> currentNetworkStatus() override;
    fdn::AsyncStream<bool> connectivityUpdates() override;
    fdn::AsyncStream<NetworkStatus> networkStatusUpdates() override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> checkReachabilityNow() override;
    QCoro::Task<NetworkSnapshot> networkSnapshot() override;
    QCoro::Task<std::optional<CaptivePortalEvent>> takeCaptivePortalEvent() override;

    // The end of the process: stops the path monitor and every probe, then the thread the
    // monitor runs on when it owns one. Call from another thread.
    QCoro::Task<void> shutdown();
    // Keeps the thread whose executor the monitor runs on; shutdown() stops it.
    void adoptThread(std::unique_ptr<fdn::EventLoopThread> thread);

    // The page a reachable probe reads, on its own or inside a longer body.
    static QString expectedPage();

private:
    NetworkMonitor(fdn::Executor& executor, std::unique_ptr<NetworkPath::DetailedPathMonitor> pathMonitor,
                   std::shared_ptr<ReachabilityProber> prober, std::optional<QUrl> probeURL,
                   NetworkMonitorTimings timings, fdn::Clock& clock);

    // On the actor.
    void handlePathUpdate(const NetworkPath::Path& path);
    QCoro::Task<void> checkReachability();
    void recordLatency(double seconds);
    void updateConnectivity(bool connected);
    void updateNetworkStatus();
    NetworkStatus computeNetworkStatus() const;
    void recordCaptivePortalResult(bool detected, const QString& body);
    void markInitialStatusReceived();
    void probeAfter(fdn::Duration delay);

    // Off the actor: true when a first status came within the limit.
    QCoro::Task<bool> waitForInitialStatusIfNeeded();

    std::unique_ptr<NetworkPath::DetailedPathMonitor> m_pathMonitor;
    std::shared_ptr<ReachabilityProber> m_prober;
    const std::optional<QUrl> m_probeURL;
    const NetworkMonitorTimings m_timings;
    fdn::Clock& m_clock;
    std::stop_source m_stop;

    AsyncStreamBroadcast<bool> m_pathBroadcast;
    AsyncStreamBroadcast<NetworkStatus> m_networkStatusBroadcast;
    bool m_isConnected = false;
    NetworkStatus m_currentNetworkStatus = NetworkStatus::offline;
    std::optional<NetworkPath::Path> m_currentPath;
    bool m_isRunning = false;
    bool m_hasReceivedInitialStatus = false;
    bool m_hasYieldedConnectivity = false;
    fdn::OneShot<bool> m_initialStatus;
    std::deque<double> m_latencyHistory;
    int m_consecutiveFailures = 0;
    static constexpr std::size_t maxLatencyHistory = 5;
    static constexpr double stableLatencyThreshold = 0.5;
    static constexpr double lowLatencyThreshold = 1.5;
    std::optional<CaptivePortalEvent> m_pendingCaptivePortalEvent;
    std::optional<bool> m_lastCaptivePortalDetected;
};

} // namespace vorela::speech
