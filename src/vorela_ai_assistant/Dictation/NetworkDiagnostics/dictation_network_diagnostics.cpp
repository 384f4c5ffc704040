#include "Dictation/NetworkDiagnostics/dictation_network_diagnostics.h"

#include "Platform/NetworkPath/network_path.h"

#include <QStringList>

namespace vorela {

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<speech::VPNDetectionResult> systemVPN()
{
    const speech::VPNDetector detector;
    if (auto tunnel = detector.tunnelInterfaces()) {
        const speech::VPNDetectionResult found = *tunnel;
        co_return found;
    }
    const std::optional<speech::VPNDetectionResult> configured = co_await detector.detectViaNetworkManager();
    speech::VPNDetectionResult result;
    if (configured)
        result = *configured;
    co_return result;
}

std::optional<QString> regionOf(const QLocale& locale)
{
    if (locale.territory() == QLocale::AnyTerritory)
        return std::nullopt;
    return QLocale::territoryToCode(locale.territory());
}

std::optional<QString> languageOf(const QLocale& locale)
{
    if (locale.language() == QLocale::AnyLanguage || locale.language() == QLocale::C)
        return std::nullopt;
    return QLocale::languageToCode(locale.language());
}
} // namespace

NetworkDiagnosticsSources NetworkDiagnosticsSources::system()
{
    NetworkDiagnosticsSources sources;
    sources.vpn = systemVPN;
    sources.proxySettings = [] { return NetworkPath::systemProxySettings(); };
    sources.locale = [] { return QLocale::system(); };
    return sources;
}

void logNetworkSnapshot(DictationSessionLogging& logger, const speech::NetworkSnapshot& snapshot)
{
    QStringList interfaces;
    for (const auto& info : snapshot.interfaces)
        interfaces.append(info.name + QLatin1Char(':') + info.type);
    logger.log(SessionLogCategory::network, QStringLiteral("Network snapshot"),
               {{QStringLiteral("isConnected"), boolText(snapshot.isConnected)},
                {QStringLiteral("isExpensive"), boolText(snapshot.isExpensive)},
                {QStringLiteral("isConstrained"), boolText(snapshot.isConstrained)},
                {QStringLiteral("supportsIPv4"), boolText(snapshot.supportsIPv4)},
                {QStringLiteral("supportsIPv6"), boolText(snapshot.supportsIPv6)},
                {QStringLiteral("interfaces"), interfaces.join(QLatin1Char(','))}});
}

void logVPNDetection(DictationSessionLogging& logger, const speech::VPNDetectionResult& result)
{
    logger.log(SessionLogCategory::network, QStringLiteral("VPN detection"),
               {{QStringLiteral("active"), boolText(result.active)},
                {QStringLiteral("interfaceName"), result.interfaceName.value_or(QString())},
                {QStringLiteral("source"), result.source}});
}

void logClientLocale(DictationSessionLogging& logger, const std::optional<QString>& region,
                     const std::optional<QString>& language)
{
    logger.log(SessionLogCategory::network, QStringLiteral("Client locale"),
               {{QStringLiteral("region"), region.value_or(QString())},
                {QStringLiteral("language"), language.value_or(QString())}});
}

void logProxyDetection(DictationSessionLogging& logger, const speech::SystemProxyDescription& proxies)
{
    using speech::VPNDetector;
    logger.log(
        SessionLogCategory::network, QStringLiteral("Proxy detection"),
        {{QStringLiteral("httpProxy"), VPNDetector::redactedProxyDescription(proxies.httpProxy).value_or(QString())},
         {QStringLiteral("httpsProxy"), VPNDetector::redactedProxyDescription(proxies.httpsProxy).value_or(QString())},
         {QStringLiteral("socksProxy"), VPNDetector::redactedProxyDescription(proxies.socksProxy).value_or(QString())},
         {QStringLiteral("pacURL"), VPNDetector::redactedPACDescription(proxies.autoConfigURL).value_or(QString())}});
}

void logCaptivePortalProbe(DictationSessionLogging& logger, const speech::CaptivePortalEvent& event)
{
    logger.log(SessionLogCategory::network, QStringLiteral("Captive portal probe"),
               {{QStringLiteral("detected"), boolText(event.detected)},
                {QStringLiteral("probeURL"), event.probeURL},
                {QStringLiteral("responseExcerpt"), event.responseExcerpt.value_or(QString())}});
}

QCoro::Task<void> logNetworkDiagnostics(std::shared_ptr<speech::NetworkMonitoring> networkMonitor,
                                        std::shared_ptr<DictationSessionLogging> sessionLogger,
                                        NetworkDiagnosticsSources sources)
{
    const speech::NetworkSnapshot snapshot = co_await networkMonitor->networkSnapshot();
    if (sessionLogger)
        logNetworkSnapshot(*sessionLogger, snapshot);

    speech::VPNDetectionResult vpn;
    if (sources.vpn)
        vpn = co_await sources.vpn();
    if (sessionLogger)
        logVPNDetection(*sessionLogger, vpn);

    const QLocale locale = sources.locale ? sources.locale() : QLocale::system();
    if (sessionLogger)
        logClientLocale(*sessionLogger, regionOf(locale), languageOf(locale));

    const QVariantMap proxySettings = sources.proxySettings ? sources.proxySettings() : QVariantMap();
    speech::SystemProxyDescription proxies;
    if (!proxySettings.isEmpty())
        proxies = speech::VPNDetector::systemProxySettings(proxySettings);
    if (sessionLogger)
        logProxyDetection(*sessionLogger, proxies);

    const std::optional<speech::CaptivePortalEvent> captive = co_await networkMonitor->takeCaptivePortalEvent();
    if (sessionLogger && captive)
        logCaptivePortalProbe(*sessionLogger, *captive);
}

STTNetworkMonitorAdapter::STTNetworkMonitorAdapter(std::shared_ptr<speech::NetworkMonitoring> monitor,
                                                   NetworkDiagnosticsSources sources)
    : m_monitor(std::move(monitor))
    , m_sources(std::move(sources))
{
}

QCoro::Task<bool> STTNetworkMonitorAdapter::isConnected()
{
    return m_monitor->isConnected();
}

QCoro::Task<bool> STTNetworkMonitorAdapter::isConnectedNow()
{
    return m_monitor->isConnectedNow();
}

fdn::AsyncStream<bool> STTNetworkMonitorAdapter::connectivityUpdates()
{
    return m_monitor->connectivityUpdates();
}

QCoro::Task<void> STTNetworkMonitorAdapter::logNetworkDiagnostics(
    std::shared_ptr<DictationSessionLogging> sessionLogger)
{
    return vorela::logNetworkDiagnostics(m_monitor, std::move(sessionLogger), m_sources);
}

} // namespace vorela
