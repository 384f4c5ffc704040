// The network picture in the session log: five records in order, proxies without their hosts,
// a captive-portal finding taken once and consumed even without a session log.
#include "Dictation/NetworkDiagnostics/dictation_network_diagnostics.h"

#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Platform/NetworkPath/network_path.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

class ScriptedNetworkMonitor final : public speech::NetworkMonitoring
{
public:
    speech::NetworkSnapshot snapshot;
    std::optional<speech::CaptivePortalEvent> captivePortalEvent;

    QCoro::Task<bool> isConnected() override { co_return true; }
    QCoro::Task<bool> isConnectedNow() override { co_return true; }
    QCoro::Task<speech::NetworkStatus> currentNetworkStatus() override { co_return speech::NetworkStatus::stable; }
    fdn::AsyncStream<bool> connectivityUpdates() override { return m_connectivity.makeStream(); }
    fdn::AsyncStream<speech::NetworkStatus> networkStatusUpdates() override { return m_statuses.makeStream(); }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> checkReachabilityNow() override { co_return; }
    QCoro::Task<speech::NetworkSnapshot> networkSnapshot() override
    {
        const speech::NetworkSnapshot answer = snapshot;
        co_return answer;
    }
    QCoro::Task<std::optional<speech::CaptivePortalEvent>> takeCaptivePortalEvent() override
    {
        const std::optional<speech::CaptivePortalEvent> answer = std::exchange(captivePortalEvent, std::nullopt);
        co_return answer;
    }

private:
    speech::AsyncStreamBroadcast<bool> m_connectivity;
    speech::AsyncStreamBroadcast<speech::NetworkStatus> m_statuses;
};
using fdn::testing::runTask;

QCoro::Task<speech::VPNDetectionResult> tunnelFound()
{
    speech::VPNDetectionResult result;
    result.active = true;
    result.interfaceName = QStringLiteral("wg0");
    result.source = QStringLiteral("heuristic");
    co_return result;
}

NetworkDiagnosticsSources scriptedSources(QVariantMap proxies, QLocale locale)
{
    NetworkDiagnosticsSources sources;
    sources.vpn = tunnelFound;
    sources.proxySettings = [proxies] { return proxies; };
    sources.locale = [locale] { return locale; };
    return sources;
}

TEST(NetworkDiagnostics, WritesTheFiveRecordsInOrderWithProxyHostsHidden)
{
    auto monitor = std::make_shared<ScriptedNetworkMonitor>();
    monitor->snapshot.isConnected = true;
    monitor->snapshot.supportsIPv4 = true;
    monitor->snapshot.interfaces = {{QStringLiteral("eth0"), QStringLiteral("wiredEthernet")},
                                    {QStringLiteral("wlan0"), QStringLiteral("wifi")}};
    monitor->captivePortalEvent = speech::CaptivePortalEvent{true, QStringLiteral("http://probe.test/"),
                                                             QStringLiteral("<html>")};
    const QVariantMap proxies{{QLatin1String(NetworkPath::ProxyKey::httpEnable), true},
                              {QLatin1String(NetworkPath::ProxyKey::httpProxy), QStringLiteral("192.168.7.9")},
                              {QLatin1String(NetworkPath::ProxyKey::httpPort), 8080}};
    auto log = std::make_shared<record_testing::KeptSessionLog>();

    runTask(logNetworkDiagnostics(monitor, log, scriptedSources(proxies, QLocale(QLocale::German, QLocale::Austria))));

    const auto lines = log->lines();
    QStringList messages;
    for (const auto& line : lines) {
        EXPECT_EQ(line.category, SessionLogCategory::network);
        messages.append(line.message);
        for (const auto& value : line.metadata)
            EXPECT_FALSE(value.contains(QStringLiteral("192.168")));
    }
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("Network snapshot"), QStringLiteral("VPN detection"),
                           QStringLiteral("Client locale"), QStringLiteral("Proxy detection"),
                           QStringLiteral("Captive portal probe")}));
    EXPECT_EQ(lines[0].metadata.value(QStringLiteral("interfaces")), QStringLiteral("eth0:wiredEthernet,wlan0:wifi"));
    EXPECT_EQ(lines[0].metadata.value(QStringLiteral("isConnected")), QStringLiteral("true"));
    EXPECT_EQ(lines[1].metadata.value(QStringLiteral("interfaceName")), QStringLiteral("wg0"));
    EXPECT_EQ(lines[2].metadata.value(QStringLiteral("region")), QStringLiteral("AT"));
    EXPECT_EQ(lines[2].metadata.value(QStringLiteral("language")), QStringLiteral("de"));
    EXPECT_EQ(lines[3].metadata.value(QStringLiteral("httpProxy")), QStringLiteral("<private>:8080"));
    EXPECT_EQ(lines[3].metadata.value(QStringLiteral("socksProxy")), QString());
    EXPECT_EQ(lines[4].metadata.value(QStringLiteral("detected")), QStringLiteral("true"));
}

TEST(NetworkDiagnostics, WithoutSessionLogTheCaptivePortalFindingIsStillTaken)
{
    auto monitor = std::make_shared<ScriptedNetworkMonitor>();
    monitor->captivePortalEvent = speech::CaptivePortalEvent{true, QStringLiteral("http://probe.test/"), std::nullopt};
    runTask(logNetworkDiagnostics(monitor, nullptr, scriptedSources({}, QLocale::c())));
    EXPECT_FALSE(monitor->captivePortalEvent);

    // Nothing pending, no proxy, no region: four records, empty texts.
    auto log = std::make_shared<record_testing::KeptSessionLog>();
    runTask(logNetworkDiagnostics(monitor, log, scriptedSources({}, QLocale::c())));
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].metadata.value(QStringLiteral("interfaces")), QString());
    EXPECT_EQ(lines[2].metadata.value(QStringLiteral("region")), QString());
    EXPECT_EQ(lines[3].metadata.value(QStringLiteral("httpProxy")), QString());
    EXPECT_EQ(lines[3].metadata.value(QStringLiteral("pacURL")), QString());
}

} // namespace
} // namespace vorela
