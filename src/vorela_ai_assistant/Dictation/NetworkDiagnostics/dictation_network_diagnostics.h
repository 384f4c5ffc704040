#pragma once
// The machine's network situation written into a dictation's session log, so that a failed or
// fallen-back dictation can be explained later: the path and its interfaces, a VPN, the client's
// locale, the proxies with their hosts hidden, and a pending captive-portal finding. Never fails;
// without a session logger every step still runs (a pending captive-portal event is consumed).

#include "Dictation/Recognition/SpeechToText/stt_network_monitoring.h"
#include "DictationSession/dictation_session_logger.h"
#include "Network/network_monitoring.h"
#include "Network/vpn_detector.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vorela {

// Where the diagnostics read what the monitor does not know; the system's by default.
struct NetworkDiagnosticsSources
{
    // The tunnel scan first; the system's VPN configuration only when no tunnel is up.
    std::function<QCoro::Task<speech::VPNDetectionResult>()> vpn{};
    // The proxy dictionary (NetworkPath::ProxyKey keys); empty when no proxy is set.
    std::function<QVariantMap()> proxySettings{};
    std::function<QLocale()> locale{};

    static NetworkDiagnosticsSources system();
};

// The record writers, one session-log line each (category network).
void logNetworkSnapshot(DictationSessionLogging& logger, const speech::NetworkSnapshot& snapshot);
void logVPNDetection(DictationSessionLogging& logger, const speech::VPNDetectionResult& result);
void logClientLocale(DictationSessionLogging& logger, const std::optional<QString>& region,
                     const std::optional<QString>& language);
void logProxyDetection(DictationSessionLogging& logger, const speech::SystemProxyDescription& proxies);
void logCaptivePortalProbe(DictationSessionLogging& logger, const speech::CaptivePortalEvent& event);

QCoro::Task<void> logNetworkDiagnostics(std::shared_ptr<speech::NetworkMonitoring> networkMonitor,
                                        std::shared_ptr<DictationSessionLogging> sessionLogger,
                                        NetworkDiagnosticsSources sources = NetworkDiagnosticsSources::system());

// The speech-to-text service's view of the application's network monitor.
class STTNetworkMonitorAdapter final : public STTNetworkMonitoring
{
public:
    explicit STTNetworkMonitorAdapter(std::shared_ptr<speech::NetworkMonitoring> monitor,
                                      NetworkDiagnosticsSources sources = NetworkDiagnosticsSources::system());

    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> isConnectedNow() override;
    fdn::AsyncStream<bool> connectivityUpdates() override;
    QCoro::Task<void> logNetworkDiagnostics(std::shared_ptr<DictationSessionLogging> sessionLogger) override;

private:
    std::shared_ptr<speech::NetworkMonitoring> m_monitor;
    NetworkDiagnosticsSources m_sources;
};

} // namespace vorela
