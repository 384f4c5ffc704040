#include "Network/network_monitor.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using NetworkPath::InterfaceType;

class ScriptedPath final : public NetworkPath::DetailedPathMonitor
{
public:
    explicit ScriptedPath(std::shared_ptr<Handler> handler) : m_handler(std::move(handler)) {}
    void start(Handler handler) override { *m_handler = std::move(handler); }

private:
    std::shared_ptr<Handler> m_handler;
};

// Answers from a script, each after its latency on the fake clock.
class ScriptedProber final : public ReachabilityProber
{
public:
    struct Step
    {
        fdn::Duration latency;
        ProbeResult result;
    };

    explicit ScriptedProber(fdn::Clock& clock) : m_clock(clock) {}

    QCoro::Task<ProbeResult> probe(QUrl url, std::chrono::milliseconds, std::stop_token stop) override
    {
        urls.push_back(url);
        Step step{0ms, ProbeResult(ProbeAnswer{200, NetworkMonitor::expectedPage().toUtf8()})};
        if (!script.empty()) {
            step = script.front();
            script.pop_front();
        }
        if (step.latency > 0ms)
            co_await m_clock.sleep(step.latency, stop);
        co_return step.result;
    }

    std::deque<Step> script;
    std::vector<QUrl> urls;

private:
    fdn::Clock& m_clock;
};

ProbeResult success()
{
    return ProbeAnswer{200, NetworkMonitor::expectedPage().toUtf8()};
}

NetworkPath::Path pathOver(InterfaceType type, bool satisfied = true)
{
    NetworkPath::Path path;
    path.satisfied = satisfied;
    path.supportsIPv4 = satisfied;
    path.interfaces.push_back({type == InterfaceType::wifi ? QStringLiteral("wlan0") : QStringLiteral("eth0"), type});
    return path;
}

// Time moves only when the test moves it.
fdn::testing::Guard still(fdn::FakeClock& clock)
{
    fdn::testing::Guard guard;
    guard.autoAdvance = false;
    guard.clock = &clock;
    return guard;
}

class NetworkMonitorTest : public fdn::testing::FakeClockTest
{
protected:
    // Far-off automatic probes, so each test decides when a probe runs.
    static NetworkMonitorTimings manualTimings()
    {
        NetworkMonitorTimings timings;
        timings.firstProbeDelay = 10h;
        timings.probeAfterPathDelay = 10h;
        timings.reachabilityCheckInterval = 10h;
        return timings;
    }

    void make(NetworkMonitorTimings timings = manualTimings())
    {
        prober = std::make_shared<ScriptedProber>(clock);
        monitor = NetworkMonitor::create(fdn::mainExecutor(), std::make_unique<ScriptedPath>(pathHandler), prober,
                                         QUrl(QStringLiteral("http://127.0.0.1:9/connectivity-check.html")), timings,
                                         clock);
    }

    void TearDown() override
    {
        monitor.reset();
        runUntilIdle(clock);
    }

    void send(const NetworkPath::Path& path)
    {
        (*pathHandler)(path);
        runUntilIdle(clock);
    }

    void probe(fdn::Duration latency, ProbeResult result)
    {
        prober->script.push_back({latency, std::move(result)});
        runTask(monitor->checkReachabilityNow(), clock);
    }

    NetworkStatus status() { return runTask(monitor->currentNetworkStatus(), clock); }

    using PathHandler = NetworkPath::DetailedPathMonitor::Handler;
    std::shared_ptr<PathHandler> pathHandler = std::make_shared<PathHandler>();
    std::shared_ptr<ScriptedProber> prober;
    std::shared_ptr<NetworkMonitor> monitor;
};

TEST_F(NetworkMonitorTest, FirstConnectivityIsAnnouncedEvenFalseButAFirstOfflineStatusIsNot)
{
    make();
    const auto connectivity = fdn::testing::collect(monitor->connectivityUpdates());
    const auto statuses = fdn::testing::collect(monitor->networkStatusUpdates());
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi, false));
    EXPECT_EQ(connectivity.values(), std::vector<bool>{false});
    EXPECT_TRUE(statuses.empty());

    send(pathOver(InterfaceType::wifi, true));
    EXPECT_EQ(connectivity.values(), (std::vector<bool>{false, true}));
    EXPECT_EQ(statuses.values(), std::vector<NetworkStatus>{NetworkStatus::stable});
}

struct LatencyCase
{
    std::vector<double> latencies;
    NetworkStatus expected;
};

class NetworkMonitorLatencyTest : public NetworkMonitorTest, public ::testing::WithParamInterface<LatencyCase>
{
};

TEST_P(NetworkMonitorLatencyTest, AverageProbeLatencyDecidesTheStatus)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    for (const double latency : GetParam().latencies)
        probe(std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(latency)), success());
    EXPECT_EQ(status(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Latencies, NetworkMonitorLatencyTest,
                         ::testing::Values(LatencyCase{{0.2, 0.3, 0.4}, NetworkStatus::stable},
                                           LatencyCase{{0.8}, NetworkStatus::low},
                                           LatencyCase{{1.6}, NetworkStatus::low},
                                           // Only the latest five count.
                                           LatencyCase{{3.0, 0.1, 0.1, 0.1, 0.1, 0.1}, NetworkStatus::stable}));

TEST_F(NetworkMonitorTest, FailedProbesTakeTheStatusOfflineAndAPathUpdateBringsItBack)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    probe(0ms, ProbeFailure::other);
    EXPECT_FALSE(runTask(monitor->isConnected(), clock));
    EXPECT_EQ(status(), NetworkStatus::low);
    probe(0ms, ProbeFailure::other);
    EXPECT_EQ(status(), NetworkStatus::offline);

    send(pathOver(InterfaceType::wifi));
    EXPECT_TRUE(runTask(monitor->isConnected(), clock));
    EXPECT_EQ(status(), NetworkStatus::low);

    probe(0ms, ProbeFailure::other);
    EXPECT_EQ(status(), NetworkStatus::offline);
}

TEST_F(NetworkMonitorTest, AnotherInterfaceTypeClearsTheLatencyHistoryAndFailures)
{
    for (const auto& [next, expected] : {std::pair{InterfaceType::wifi, NetworkStatus::low},
                                         std::pair{InterfaceType::wiredEthernet, NetworkStatus::stable}}) {
        make();
        runTask(monitor->start(), clock);
        send(pathOver(InterfaceType::wifi));
        probe(1s, success());
        probe(0ms, ProbeFailure::other);
        send(pathOver(next));
        EXPECT_EQ(status(), expected) << int(next);
        TearDown();
    }
}

struct PenaltyCase
{
    ProbeFailure failure;
    NetworkStatus afterFourFastProbes;
};

class NetworkMonitorPenaltyTest : public NetworkMonitorTest, public ::testing::WithParamInterface<PenaltyCase>
{
};

// A failure's recorded latency stays in the average after the failure count has cleared.
TEST_P(NetworkMonitorPenaltyTest, TransportErrorsRecordTheirLatencyPenalty)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    probe(0ms, GetParam().failure);
    for (int i = 0; i < 4; ++i)
        probe(100ms, success());
    EXPECT_EQ(status(), GetParam().afterFourFastProbes);
}

INSTANTIATE_TEST_SUITE_P(Failures, NetworkMonitorPenaltyTest,
                         ::testing::Values(PenaltyCase{ProbeFailure::other, NetworkStatus::stable},
                                           PenaltyCase{ProbeFailure::cannotReachHost, NetworkStatus::low},
                                           PenaltyCase{ProbeFailure::connectionLost, NetworkStatus::low}));

TEST_F(NetworkMonitorTest, ExpensiveAndConstrainedPathsScoreLower)
{
    make();
    runTask(monitor->start(), clock);
    NetworkPath::Path expensive = pathOver(InterfaceType::wifi);
    expensive.expensive = true;
    send(expensive);
    EXPECT_EQ(status(), NetworkStatus::stable);
    probe(600ms, success());
    EXPECT_EQ(status(), NetworkStatus::low);

    NetworkPath::Path constrained = pathOver(InterfaceType::wiredEthernet);
    constrained.constrained = true;
    send(constrained);
    EXPECT_EQ(status(), NetworkStatus::low);
}

TEST_F(NetworkMonitorTest, ALoginPageMakesOneCaptivePortalEventAndAClearProbeAnother)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    const QString page = QStringLiteral("<html>") + QString(300, QLatin1Char('x')) + QStringLiteral("</html>");
    probe(0ms, ProbeAnswer{200, page.toUtf8()});

    const auto event = runTask(monitor->takeCaptivePortalEvent(), clock);
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->detected);
    EXPECT_EQ(event->probeURL.toStdString(), "http://127.0.0.1:9/connectivity-check.html");
    EXPECT_EQ(event->responseExcerpt, page.left(200));
    EXPECT_FALSE(runTask(monitor->takeCaptivePortalEvent(), clock).has_value());
    EXPECT_FALSE(runTask(monitor->isConnected(), clock));

    probe(0ms, success());
    const auto cleared = runTask(monitor->takeCaptivePortalEvent(), clock);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->detected);
    EXPECT_FALSE(cleared->responseExcerpt.has_value());

    probe(0ms, success());
    EXPECT_FALSE(runTask(monitor->takeCaptivePortalEvent(), clock).has_value());
}

TEST_F(NetworkMonitorTest, AnswersThatAreNoLoginPageMakeNoEvent)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    // Another status is a failed probe, not a portal; the page may sit inside a longer body.
    probe(0ms, ProbeAnswer{302, QByteArray("<html>login</html>")});
    probe(0ms, ProbeAnswer{200, QByteArray("  <!-- ok -->") + NetworkMonitor::expectedPage().toUtf8() + "\n"});
    EXPECT_FALSE(runTask(monitor->takeCaptivePortalEvent(), clock).has_value());
    EXPECT_TRUE(runTask(monitor->isConnected(), clock));
}

TEST_F(NetworkMonitorTest, ABodyThatIsNotUtf8CountsAsEmpty)
{
    make();
    runTask(monitor->start(), clock);
    send(pathOver(InterfaceType::wifi));
    probe(0ms, ProbeAnswer{200, QByteArray("\xff\xfe login")});
    const auto event = runTask(monitor->takeCaptivePortalEvent(), clock);
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->detected);
    EXPECT_FALSE(event->responseExcerpt.has_value());
}

TEST_F(NetworkMonitorTest, TheConnectionManagersPortalFindingIsAnEventToo)
{
    make();
    runTask(monitor->start(), clock);
    NetworkPath::Path portal = pathOver(InterfaceType::wifi);
    portal.captivePortal = true;
    send(portal);
    const auto event = runTask(monitor->takeCaptivePortalEvent(), clock);
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->detected);
    EXPECT_FALSE(event->responseExcerpt.has_value());

    NetworkPath::Path full = pathOver(InterfaceType::wifi);
    full.captivePortal = false;
    send(full);
    const auto cleared = runTask(monitor->takeCaptivePortalEvent(), clock);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->detected);
}

TEST_F(NetworkMonitorTest, ConnectedWaitsForTheFirstStatusAndIsConnectedNowDoesNot)
{
    make();
    auto answer = std::make_shared<std::optional<bool>>();
    fdn::spawn(fdn::mainExecutor(), [this, answer]() -> QCoro::Task<void> {
        const bool connected = co_await monitor->isConnected();
        *answer = connected;
    });
    runUntilIdle(clock);
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(runTask(monitor->isConnectedNow(), still(clock)));

    runTask(monitor->start(), still(clock));
    send(pathOver(InterfaceType::wifi, false));
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE(**answer);
    EXPECT_FALSE(runTask(monitor->isConnectedNow(), clock));
}

TEST_F(NetworkMonitorTest, WithoutAFirstStatusTheWaitEndsAtItsLimitAnsweringAsConnected)
{
    NetworkMonitorTimings timings = manualTimings();
    timings.initialStatusLimit = 11s;
    make(timings);
    auto connected = std::make_shared<std::optional<bool>>();
    auto current = std::make_shared<std::optional<NetworkStatus>>();
    fdn::spawn(fdn::mainExecutor(), [this, connected, current]() -> QCoro::Task<void> {
        const bool value = co_await monitor->isConnected();
        *connected = value;
        const NetworkStatus status = co_await monitor->currentNetworkStatus();
        *current = status;
    });
    runUntilIdle(clock);
    clock.advance(10900ms);
    runUntilIdle(clock);
    EXPECT_FALSE(connected->has_value());
    clock.advance(100ms);
    runUntilIdle(clock);
    ASSERT_TRUE(connected->has_value());
    EXPECT_TRUE(**connected);
    EXPECT_FALSE(current->has_value());
    clock.advance(11s);
    runUntilIdle(clock);
    ASSERT_TRUE(current->has_value());
    EXPECT_EQ(**current, NetworkStatus::stable);
}

TEST_F(NetworkMonitorTest, ProbesRunOneSecondAfterStartHalfASecondAfterEachPathAndEveryFiveSeconds)
{
    make(NetworkMonitorTimings{});
    runTask(monitor->start(), still(clock));
    runUntilIdle(clock);
    clock.advance(999ms);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 0u);
    clock.advance(1ms);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 1u);

    send(pathOver(InterfaceType::wifi));
    clock.advance(500ms);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 2u);

    // The periodic probe counts from start.
    clock.advance(3500ms);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 3u);
    clock.advance(5s);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 4u);
    EXPECT_TRUE(runTask(monitor->isConnected(), still(clock)));
}

TEST_F(NetworkMonitorTest, WithoutAProbeAddressOnlyThePathDecides)
{
    prober = std::make_shared<ScriptedProber>(clock);
    monitor = NetworkMonitor::create(fdn::mainExecutor(), std::make_unique<ScriptedPath>(pathHandler), prober,
                                     std::nullopt, NetworkMonitorTimings{}, clock);
    runTask(monitor->start(), still(clock));
    send(pathOver(InterfaceType::wifi));
    clock.advance(20s);
    runUntilIdle(clock);
    EXPECT_TRUE(prober->urls.empty());
    EXPECT_TRUE(runTask(monitor->isConnected(), still(clock)));
}

TEST_F(NetworkMonitorTest, SnapshotCarriesThePathAndItsInterfacesInOrder)
{
    make();
    EXPECT_EQ(runTask(monitor->networkSnapshot(), clock), NetworkSnapshot{});
    runTask(monitor->start(), clock);
    NetworkPath::Path path;
    path.satisfied = true;
    path.expensive = true;
    path.supportsIPv6 = true;
    path.interfaces = {{QStringLiteral("wwan0"), InterfaceType::cellular},
                       {QStringLiteral("wlan0"), InterfaceType::wifi},
                       {QStringLiteral("enp3s0"), InterfaceType::wiredEthernet},
                       {QStringLiteral("lo"), InterfaceType::loopback},
                       {QStringLiteral("wg0"), InterfaceType::other},
                       // A kind the system adds later than this program.
                       {QStringLiteral("new0"), static_cast<InterfaceType>(42)}};
    send(path);
    const NetworkSnapshot snapshot = runTask(monitor->networkSnapshot(), clock);
    EXPECT_TRUE(snapshot.isConnected);
    EXPECT_TRUE(snapshot.isExpensive);
    EXPECT_FALSE(snapshot.isConstrained);
    EXPECT_FALSE(snapshot.supportsIPv4);
    EXPECT_TRUE(snapshot.supportsIPv6);
    const std::vector<NetworkSnapshot::InterfaceInfo> interfaces{
        {QStringLiteral("wwan0"), QStringLiteral("cellular")},
        {QStringLiteral("wlan0"), QStringLiteral("wifi")},
        {QStringLiteral("enp3s0"), QStringLiteral("wiredEthernet")},
        {QStringLiteral("lo"), QStringLiteral("loopback")},
        {QStringLiteral("wg0"), QStringLiteral("other")},
        {QStringLiteral("new0"), QStringLiteral("unknown")}};
    EXPECT_EQ(snapshot.interfaces, interfaces);
}

TEST(AsyncStreamBroadcastTest, EveryStreamGetsTheValuesAfterItsSubscriptionAndEndingOneUnsubscribes)
{
    AsyncStreamBroadcast<int> broadcast;
    broadcast.yield(1);
    auto first = broadcast.makeStream();
    auto second = broadcast.makeStream();
    EXPECT_EQ(broadcast.subscriberCount(), 2u);
    broadcast.yield(2);
    second = fdn::AsyncStream<int>();
    EXPECT_EQ(broadcast.subscriberCount(), 1u);
    broadcast.yield(3);
    EXPECT_EQ(runTask(fdn::testing::take(first, 2)), (std::vector<int>{2, 3}));
}

TEST_F(NetworkMonitorTest, StartTwiceStartsOnce)
{
    make(NetworkMonitorTimings{});
    runTask(monitor->start(), still(clock));
    runTask(monitor->start(), still(clock));
    runUntilIdle(clock);
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_EQ(prober->urls.size(), 1u);
}

} // namespace
} // namespace vorela::speech
