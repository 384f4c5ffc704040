#include "Network/network_monitor.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QStringDecoder>

#include <algorithm>
#include <numeric>

namespace vorela::speech {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.NetworkMonitor"));
    return instance;
}

double seconds(fdn::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

QString interfaceTypeText(NetworkPath::InterfaceType type)
{
    switch (type) {
    case NetworkPath::InterfaceType::wifi:
        return QStringLiteral("wifi");
    case NetworkPath::InterfaceType::cellular:
        return QStringLiteral("cellular");
    case NetworkPath::InterfaceType::wiredEthernet:
        return QStringLiteral("wiredEthernet");
    case NetworkPath::InterfaceType::loopback:
        return QStringLiteral("loopback");
    case NetworkPath::InterfaceType::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("unknown");
}

// A path without interfaces counts as a type of its own.
std::optional<NetworkPath::InterfaceType> firstInterfaceType(const NetworkPath::Path& path)
{
    if (path.interfaces.empty())
        return std::nullopt;
    return path.interfaces.front().type;
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The first 200 characters, never cutting a surrogate pair in two.
QString excerpt(const QString& body)
{
    constexpr qsizetype limit = 200;
    if (body.size() <= limit)
        return body;
    qsizetype length = limit;
    if (body.at(length - 1).isHighSurrogate())
        --length;
    return body.left(length);
}

} // namespace

QString toString(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::stable:
        return QStringLiteral("stable");
    case NetworkStatus::low:
        return QStringLiteral("low");
    case NetworkStatus::offline:
        return QStringLiteral("offline");
    }
    return QString();
}

QString NetworkMonitor::expectedPage()
{
    return QStringLiteral("<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>");
}

std::shared_ptr<NetworkMonitor> NetworkMonitor::create(fdn::Executor& executor,
                                                       std::unique_ptr<NetworkPath::DetailedPathMonitor> pathMonitor,
                                                       std::shared_ptr<ReachabilityProber> prober,
                                                       std::optional<QUrl> probeURL, NetworkMonitorTimings timings,
                                                       fdn::Clock& clock)
{
    return std::shared_ptr<NetworkMonitor>(
        new NetworkMonitor(executor, std::move(pathMonitor), std::move(prober), std::move(probeURL), timings, clock));
}

NetworkMonitor::NetworkMonitor(fdn::Executor& executor, std::unique_ptr<NetworkPath::DetailedPathMonitor> pathMonitor,
                               std::shared_ptr<ReachabilityProber> prober, std::optional<QUrl> probeURL,
                               NetworkMonitorTimings timings, fdn::Clock& clock)
    : fdn::Actor(executor)
    , m_pathMonitor(std::move(pathMonitor))
    , m_prober(std::move(prober))
    , m_probeURL(std::move(probeURL))
    , m_timings(timings)
    , m_clock(clock)
{
}

NetworkMonitor::~NetworkMonitor()
{
    m_stop.request_stop();
    m_pathMonitor.reset();
    if (!m_thread)
        return;
    // The last owner may be a task on the monitor's own thread, which cannot join itself: the
    // thread is left to the process's end then. Otherwise it ends before the members go, so the
    // probe's HTTP client is not destroyed under its running thread.
    if (m_thread->executor().isCurrent())
        (void)m_thread.release();
    else
        m_thread->stop();
}

void NetworkMonitor::adoptThread(std::unique_ptr<fdn::EventLoopThread> thread)
{
    m_thread = std::move(thread);
}

QCoro::Task<void> NetworkMonitor::shutdown()
{
    auto stop = [this] {
        m_stop.request_stop();
        m_pathMonitor.reset();
    };
    co_await isolated(std::move(stop));
    if (m_thread)
        m_thread->stop();
}

// --- The contract ---------------------------------------------------------------------------

QCoro::Task<bool> NetworkMonitor::waitForInitialStatusIfNeeded()
{
    if (m_initialStatus.isResolved())
        co_return true;
    std::stop_source timeUp;
    auto expire = [timeUp]() mutable { timeUp.request_stop(); };
    fdn::TaskHandle<void> timer = m_clock.after(m_timings.initialStatusLimit, std::move(expire));
    const std::optional<bool> received = co_await m_initialStatus.wait(timeUp.get_token());
    timer.cancel();
    co_return received.has_value();
}

QCoro::Task<bool> NetworkMonitor::isConnected()
{
    const bool received = co_await waitForInitialStatusIfNeeded();
    if (!received)
        logger().info("No network status in time; answering as connected");
    auto read = [this] { return m_hasReceivedInitialStatus ? m_isConnected : true; };
    const bool connected = co_await isolated(std::move(read));
    co_return connected;
}

QCoro::Task<bool> NetworkMonitor::isConnectedNow()
{
    auto read = [this] { return m_hasReceivedInitialStatus ? m_isConnected : true; };
    const bool connected = co_await isolated(std::move(read));
    co_return connected;
}

QCoro::Task<NetworkStatus> NetworkMonitor::currentNetworkStatus()
{
    const bool received = co_await waitForInitialStatusIfNeeded();
    if (!received)
        logger().info("No network status in time; answering as stable");
    auto read = [this] { return m_hasReceivedInitialStatus ? m_currentNetworkStatus : NetworkStatus::stable; };
    const NetworkStatus status = co_await isolated(std::move(read));
    co_return status;
}

fdn::AsyncStream<bool> NetworkMonitor::connectivityUpdates()
{
    return m_pathBroadcast.makeStream();
}

fdn::AsyncStream<NetworkStatus> NetworkMonitor::networkStatusUpdates()
{
    return m_networkStatusBroadcast.makeStream();
}

QCoro::Task<void> NetworkMonitor::start()
{
    auto begin = [this] {
        if (m_isRunning)
            return;
        m_isRunning = true;
        std::weak_ptr<NetworkMonitor> weakSelf = weak_from_this();
        fdn::Executor* executor = &this->executor();
        if (m_pathMonitor) {
            m_pathMonitor->start([weakSelf, executor](const NetworkPath::Path& path) {
                // Each update reaches the actor in a task of its own.
                fdn::spawn(*executor, [weakSelf, path]() -> QCoro::Task<void> {
                    if (const auto self = weakSelf.lock())
                        self->handlePathUpdate(path);
                    co_return;
                });
            });
        }
        probeAfter(m_timings.firstProbeDelay);
        const std::stop_token stop = m_stop.get_token();
        fdn::Clock* clock = &m_clock;
        const fdn::Duration interval = m_timings.reachabilityCheckInterval;
        fdn::spawn(*executor, [weakSelf, stop, clock, interval]() -> QCoro::Task<void> {
            while (!stop.stop_requested()) {
                try {
                    co_await clock->sleepContinuous(interval, stop);
                } catch (const fdn::CancellationError&) {
                    co_return;
                }
                const auto self = weakSelf.lock();
                if (!self)
                    co_return;
                co_await self->checkReachability();
            }
        });
        logger().info("Network monitor started");
    };
    co_await isolated(std::move(begin));
}

QCoro::Task<void> NetworkMonitor::checkReachabilityNow()
{
    auto probe = [this]() -> QCoro::Task<void> { co_await checkReachability(); };
    co_await isolated(std::move(probe));
}

QCoro::Task<NetworkSnapshot> NetworkMonitor::networkSnapshot()
{
    auto read = [this] {
        NetworkSnapshot snapshot;
        snapshot.isConnected = m_isConnected;
        if (m_currentPath) {
            snapshot.isExpensive = m_currentPath->expensive;
            snapshot.isConstrained = m_currentPath->constrained;
            snapshot.supportsIPv4 = m_currentPath->supportsIPv4;
            snapshot.supportsIPv6 = m_currentPath->supportsIPv6;
            for (const NetworkPath::Interface& interface : m_currentPath->interfaces)
                snapshot.interfaces.push_back({interface.name, interfaceTypeText(interface.type)});
        }
        return snapshot;
    };
    NetworkSnapshot snapshot = co_await isolated(std::move(read));
    co_return snapshot;
}

QCoro::Task<std::optional<CaptivePortalEvent>> NetworkMonitor::takeCaptivePortalEvent()
{
    auto take = [this] { return std::exchange(m_pendingCaptivePortalEvent, std::nullopt); };
    std::optional<CaptivePortalEvent> event = co_await isolated(std::move(take));
    co_return event;
}

// --- On the actor ---------------------------------------------------------------------------

void NetworkMonitor::probeAfter(fdn::Duration delay)
{
    std::weak_ptr<NetworkMonitor> weakSelf = weak_from_this();
    const std::stop_token stop = m_stop.get_token();
    fdn::Clock* clock = &m_clock;
    fdn::spawn(executor(), [weakSelf, stop, clock, delay]() -> QCoro::Task<void> {
        try {
            co_await clock->sleep(delay, stop);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        const auto self = weakSelf.lock();
        if (!self)
            co_return;
        co_await self->checkReachability();
    });
}

void NetworkMonitor::handlePathUpdate(const NetworkPath::Path& path)
{
    if (m_stop.stop_requested())
        return;
    const bool typeChanged = !m_currentPath || firstInterfaceType(*m_currentPath) != firstInterfaceType(path);
    if (typeChanged) {
        m_latencyHistory.clear();
        m_consecutiveFailures = 0;
    }
    m_currentPath = path;
    // NetworkManager's own connectivity check, where it runs one, finds login pages too.
    if (path.captivePortal)
        recordCaptivePortalResult(*path.captivePortal, QString());
    updateConnectivity(path.satisfied);
    updateNetworkStatus();
    markInitialStatusReceived();
    probeAfter(m_timings.probeAfterPathDelay);
}

QCoro::Task<void> NetworkMonitor::checkReachability()
{
    if (!m_probeURL || !m_probeURL->isValid() || m_probeURL->scheme().isEmpty() || m_stop.stop_requested())
        co_return;
    const QUrl url = *m_probeURL;
    const std::chrono::milliseconds timeout = m_timings.probeTimeout;
    const std::stop_token stop = m_stop.get_token();
    const fdn::ContinuousInstant started = m_clock.continuousNow();
    ProbeResult result;
    try {
        result = co_await m_prober->probe(url, timeout, stop);
    } catch (const fdn::CancellationError&) {
        co_return;
    }
    if (m_stop.stop_requested())
        co_return;
    const double latency = seconds(m_clock.continuousNow() - started);

    bool reachable = false;
    double recorded = latency;
    if (const auto* answer = std::get_if<ProbeAnswer>(&result)) {
        const bool statusRight = answer->status == 200;
        const QString body = utf8OrEmpty(answer->body);
        const bool pageMatches = body.trimmed().contains(expectedPage());
        reachable = statusRight && pageMatches;
        recordCaptivePortalResult(statusRight && !pageMatches, body);
        if (reachable) {
            m_consecutiveFailures = 0;
        } else {
            ++m_consecutiveFailures;
            recorded = std::max(latency, 2.0);
        }
    } else {
        ++m_consecutiveFailures;
        switch (std::get<ProbeFailure>(result)) {
        case ProbeFailure::cannotReachHost:
            recorded = std::max(latency, 3.0);
            break;
        case ProbeFailure::connectionLost:
            recorded = 5.0;
            break;
        case ProbeFailure::other:
            recorded = std::max(latency, 2.0);
            break;
        }
    }
    recordLatency(recorded);
    updateConnectivity(reachable);
    updateNetworkStatus();
    markInitialStatusReceived();
}

void NetworkMonitor::recordLatency(double value)
{
    m_latencyHistory.push_back(value);
    while (m_latencyHistory.size() > maxLatencyHistory)
        m_latencyHistory.pop_front();
}

void NetworkMonitor::updateConnectivity(bool connected)
{
    if (m_hasYieldedConnectivity && connected == m_isConnected)
        return;
    m_isConnected = connected;
    m_hasYieldedConnectivity = true;
    m_pathBroadcast.yield(connected);
    const QString message = QStringLiteral("Network connectivity changed: ")
        + (connected ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    logger().info(message);
}

void NetworkMonitor::updateNetworkStatus()
{
    const NetworkStatus status = computeNetworkStatus();
    if (status == m_currentNetworkStatus)
        return;
    m_currentNetworkStatus = status;
    m_networkStatusBroadcast.yield(status);
    const QString message = QStringLiteral("Network status changed: ") + toString(status);
    logger().info(message);
}

NetworkStatus NetworkMonitor::computeNetworkStatus() const
{
    if (!m_currentPath || !m_currentPath->satisfied || m_consecutiveFailures >= 3
        || (m_consecutiveFailures == 2 && !m_isConnected))
        return NetworkStatus::offline;
    int score = 0;
    if (m_currentPath->constrained)
        score += 3;
    if (m_consecutiveFailures == 1)
        score += 1;
    else if (m_consecutiveFailures == 2)
        score += 2;
    if (m_latencyHistory.empty()) {
        if (m_currentPath->expensive)
            score += 1;
    } else {
        const double average = std::accumulate(m_latencyHistory.begin(), m_latencyHistory.end(), 0.0)
            / static_cast<double>(m_latencyHistory.size());
        if (average > lowLatencyThreshold)
            score += 3;
        else if (average > stableLatencyThreshold)
            score += 2;
        if (m_currentPath->expensive && average > stableLatencyThreshold)
            score += 1;
    }
    return score >= 2 ? NetworkStatus::low : NetworkStatus::stable;
}

void NetworkMonitor::recordCaptivePortalResult(bool detected, const QString& body)
{
    const std::optional<bool> previous = std::exchange(m_lastCaptivePortalDetected, detected);
    if (!detected && previous != true)
        return;
    CaptivePortalEvent event;
    event.detected = detected;
    event.probeURL = m_probeURL ? m_probeURL->toString() : QString();
    if (detected && !body.isEmpty())
        event.responseExcerpt = excerpt(body);
    m_pendingCaptivePortalEvent = std::move(event);
}

void NetworkMonitor::markInitialStatusReceived()
{
    if (m_hasReceivedInitialStatus)
        return;
    m_hasReceivedInitialStatus = true;
    m_initialStatus.resolve(true);
}

} // namespace vorela::speech
