// Whether the machine has a usable network path, told on every change. The system's network
// information service is used when it has a backend; otherwise the interfaces are inspected,
// woken by the kernel's link and address notifications.
#pragma once

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace NetworkPath {

class PathMonitor
{
public:
    // Called from the monitor's own thread: once at start, then on every change of the answer.
    using Handler = std::function<void(bool satisfied)>;
    virtual ~PathMonitor() = default;
    virtual void start(Handler handler) = 0;
};

// The system's monitor; it runs until destroyed.
std::unique_ptr<PathMonitor> makeSystemPathMonitor();

// True when an interface other than loopback is up, running and holds an address.
bool anyUsableInterface();

enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

struct Interface
{
    QString name;
    InterfaceType type = InterfaceType::other;

    friend bool operator==(const Interface&, const Interface&) = default;
};

// What the network offers right now.
struct Path
{
    bool satisfied = false;
    bool expensive = false;
    // Never set on Linux: there is no low-data mode to follow.
    bool constrained = false;
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;
    // The usable interfaces, the one carrying the default route first.
    std::vector<Interface> interfaces;
    // The connection manager's own finding of a login page; nullopt when nothing tells.
    std::optional<bool> captivePortal;

    friend bool operator==(const Path&, const Path&) = default;
};

// The full path, told on every change: NetworkManager when it runs (asked again whenever it
// signals), else the kernel's routes and interfaces woken by netlink.
class DetailedPathMonitor
{
public:
    // Called from the monitor's own thread: once at start, then on every change of the path.
    using Handler = std::function<void(const Path& path)>;
    virtual ~DetailedPathMonitor() = default;
    virtual void start(Handler handler) = 0;
};

// On a thread of its own, or on `host` (a running thread with an event loop, outliving the
// monitor), whose other work then waits while NetworkManager is asked.
std::unique_ptr<DetailedPathMonitor> makeSystemDetailedPathMonitor(QThread* host = nullptr);

// The path from the kernel alone: satisfied when a default route leaves through a running
// interface, the family's flag when a default route of that family does.
Path readKernelPath();

// NetworkManager's view; nullopt when it is not on the system bus or does not answer in time.
// Blocking: call it from a thread of its own.
std::optional<Path> readNetworkManagerPath(std::chrono::milliseconds timeout = std::chrono::seconds(2));

struct InterfaceEntry
{
    QString name;
    bool up = false;
    bool running = false;
};

// Every interface address entry as the system lists it (one per address, in its order);
// nullopt when the list cannot be had.
std::optional<std::vector<InterfaceEntry>> interfaceEntries();

// Whether NetworkManager has a VPN or WireGuard connection activating or active; nullopt when
// it cannot be asked (not running, no answer in time). Blocking.
std::optional<bool> networkManagerVpnActive(std::chrono::milliseconds timeout = std::chrono::seconds(2));
// The same without blocking: asynchronous calls answered on the caller's event loop.
QCoro::Task<std::optional<bool>> queryNetworkManagerVpn(std::chrono::milliseconds timeout = std::chrono::seconds(2));

// The keys of the proxy dictionary (the system's settings, parsed by the caller).
namespace ProxyKey {
inline constexpr auto httpEnable = "httpEnable";
inline constexpr auto httpProxy = "httpHost";
inline constexpr auto httpPort = "httpPort";
inline constexpr auto httpsEnable = "httpsEnable";
inline constexpr auto httpsProxy = "httpsHost";
inline constexpr auto httpsPort = "httpsPort";
inline constexpr auto socksEnable = "socksEnable";
inline constexpr auto socksProxy = "socksHost";
inline constexpr auto socksPort = "socksPort";
inline constexpr auto autoConfigEnable = "autoConfigEnable";
inline constexpr auto autoConfigURL = "autoConfigURL";
} // namespace ProxyKey

// The desktop's proxy settings (org.gnome.system.proxy) as far as they are set.
struct DesktopProxySettings
{
    QString mode; // "none", "manual" or "auto"
    QString autoConfigURL;
    QString httpHost, httpsHost, socksHost;
    int httpPort = 0, httpsPort = 0, socksPort = 0;
};

// nullopt when the schema is not installed.
std::optional<DesktopProxySettings> readDesktopProxySettings();

// The proxy dictionary: the desktop's settings when its mode is manual or automatic, else the
// environment's http_proxy, https_proxy and all_proxy (upper case too; all_proxy fills the
// SOCKS entry for socks addresses and the others where they are unset).
QVariantMap proxySettings(const std::optional<DesktopProxySettings>& desktop,
                          const std::function<QString(const char* name)>& environment);
// The same, from this machine.
QVariantMap systemProxySettings();

} // namespace NetworkPath
