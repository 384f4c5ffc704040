// Whether a VPN or other tunnel is active, and the system's proxy settings described without
// their host names, for the dictation session log's fallback diagnostics.
#pragma once

#include "Platform/NetworkPath/network_path.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace vorela::speech {

struct VPNDetectionResult
{
    bool active = false;
    // The tunnel interface the scan found, spelt as the system spells it.
    std::optional<QString> interfaceName;
    // "utun-heuristic", "heuristic", "NetworkManager" or "NetworkManager-failed".
    QString source;

    friend bool operator==(const VPNDetectionResult&, const VPNDetectionResult&) = default;
};

// Each proxy as "host" or "host:port"; absent when not in use.
struct SystemProxyDescription
{
    std::optional<QString> httpProxy;
    std::optional<QString> httpsProxy;
    std::optional<QString> socksProxy;
    std::optional<QString> autoConfigURL;

    friend bool operator==(const SystemProxyDescription&, const SystemProxyDescription&) = default;
};

// Used on the main thread.
class VPNDetector
{
public:
    // The interface address list; nullopt when it cannot be had.
    using InterfaceList = std::function<std::optional<std::vector<NetworkPath::InterfaceEntry>>()>;
    // NetworkManager's answer: whether a VPN connection is up; nullopt when it cannot be asked.
    using VpnManagerQuery = std::function<QCoro::Task<std::optional<bool>>()>;

    // The system's interfaces and NetworkManager.
    VPNDetector();
    VPNDetector(InterfaceList interfaces, VpnManagerQuery vpnManager);

    // The first up and running interface whose name starts like a tunnel's.
    std::optional<VPNDetectionResult> tunnelInterfaces() const;
    // Always an answer: a failed question reads inactive with source "NetworkManager-failed".
    QCoro::Task<std::optional<VPNDetectionResult>> detectViaNetworkManager() const;

    // Reads the proxy dictionary (NetworkPath::ProxyKey keys).
    static SystemProxyDescription systemProxySettings(const QVariantMap& settings);
    // "<category>" and the port: "<public>:8080".
    static std::optional<QString> redactedProxyDescription(const std::optional<QString>& proxy);
    // "scheme://<category>/", or "<set>" when the text is not a URL with a host.
    static std::optional<QString> redactedPACDescription(const std::optional<QString>& url);
    // "unknown", "loopback", "private", "linkLocal" or "public".
    static QString hostCategory(const QString& host);

private:
    InterfaceList m_interfaces;
    VpnManagerQuery m_vpnManager;
};

} // namespace vorela::speech
