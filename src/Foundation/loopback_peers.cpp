#include "Foundation/loopback_peers.h"

#include <memory>
#include <mutex>

namespace fdn {

namespace {

std::mutex checkMutex;
std::shared_ptr<const LoopbackListenerCheck> installedCheck;

std::shared_ptr<const LoopbackListenerCheck> currentCheck()
{
    std::lock_guard lock(checkMutex);
    return installedCheck;
}

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    return 80;
}

} // namespace

void setLoopbackListenerCheck(LoopbackListenerCheck check)
{
    std::lock_guard lock(checkMutex);
    installedCheck = check ? std::make_shared<const LoopbackListenerCheck>(std::move(check)) : nullptr;
}

std::vector<QHostAddress> loopbackAddressesOf(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    const QHostAddress address(host);
    if (address.isNull() || !address.isLoopback())
        return {};
    return {address};
}

bool mayReachLoopbackPeer(const QUrl& url)
{
    const std::vector<QHostAddress> addresses = loopbackAddressesOf(url);
    if (addresses.empty())
        return true;
    const std::shared_ptr<const LoopbackListenerCheck> check = currentCheck();
    if (!check)
        return true;
    const int port = url.port(defaultPort(url.scheme()));
    return port > 0 && port <= 65535 && (*check)(addresses, static_cast<quint16>(port));
}

} // namespace fdn
