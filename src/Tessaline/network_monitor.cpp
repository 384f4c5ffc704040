#include "Tessaline/network_monitor.h"

namespace Tessaline {

NetworkMonitor& NetworkMonitor::shared()
{
    // Never destroyed: the path monitor's thread must not be stopped during process exit.
    static NetworkMonitor* const instance = new NetworkMonitor(NetworkPath::makeSystemPathMonitor());
    return *instance;
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkPath::PathMonitor> pathMonitor)
    : m_pathMonitor(std::move(pathMonitor))
{
    std::weak_ptr<std::atomic<bool>> weakAvailable = m_available;
    m_pathMonitor->start([weakAvailable](bool satisfied) {
        if (const auto available = weakAvailable.lock())
            available->store(satisfied);
    });
}

} // namespace Tessaline
