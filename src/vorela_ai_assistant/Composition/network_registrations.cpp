#include "Composition/network_registrations.h"

#include "Network/network_monitor.h"

#include "Foundation/bundle.h"
#include "Foundation/executor.h"
#include "Foundation/shutdown.h"

namespace vorela {

namespace {

QCoro::Task<void> shutDown(std::weak_ptr<speech::NetworkMonitor> weakMonitor)
{
    if (const auto monitor = weakMonitor.lock())
        co_await monitor->shutdown();
}

std::optional<QUrl> probeURL()
{
    const std::optional<QString> text = fdn::Bundle::optionalConfigValue(networkProbeURLConfigKey);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return QUrl(text->trimmed(), QUrl::StrictMode);
}

} // namespace

std::shared_ptr<speech::NetworkMonitoring> makeNetworkMonitor(fdn::ServiceContainer&)
{
    // One thread for the monitor and its path watch: the watch's answers are the monitor's work.
    auto thread = std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.ai-assistant.network-monitor"));
    auto monitor = speech::NetworkMonitor::create(thread->executor(),
                                                  NetworkPath::makeSystemDetailedPathMonitor(thread->thread()),
                                                  speech::makeHttpReachabilityProber(), probeURL());
    monitor->adoptThread(std::move(thread));
    std::weak_ptr<speech::NetworkMonitor> weakMonitor = monitor;
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::features, QStringLiteral("NetworkMonitor"),
                                         [weakMonitor]() { return shutDown(weakMonitor); });
    return monitor;
}

} // namespace vorela
