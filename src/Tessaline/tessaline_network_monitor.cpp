#include "Tessaline/tessaline_network_monitor.h"

namespace Tessaline {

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
