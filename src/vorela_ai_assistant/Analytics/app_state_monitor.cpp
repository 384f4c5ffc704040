#include "Analytics/app_state_monitor.h"

#include "Foundation/actor.h"
#include "Foundation/follow.h"
#include "LoggingSupport/logging_bootstrap.h"

namespace vorela {

const QString AppStateMonitor::applicationDidBecomeActiveNotification = QStringLiteral("applicationDidBecomeActive");
const QString AppStateMonitor::windowDidBecomeMainNotification = QStringLiteral("windowDidBecomeMain");

AppStateMonitor::AppStateMonitor(fdn::NotificationCenter& center)
    : AppStateMonitor(center, fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("AppStateMonitor"))))
{
}

AppStateMonitor::AppStateMonitor(fdn::NotificationCenter& center, fdn::Logger logger)
    : m_center(center)
    , m_logger(std::move(logger))
{
}

AppStateMonitor::~AppStateMonitor()
{
    if (m_appActivationTask)
        m_appActivationTask->cancel();
    if (m_windowActivationTask)
        m_windowActivationTask->cancel();
    for (auto& [id, continuation] : std::exchange(m_continuations, {}))
        continuation.finish();
}

void AppStateMonitor::start()
{
    fdn::MainActor::assertIsolated();
    if (m_appActivationTask)
        return;
    m_appActivationTask = observe(applicationDidBecomeActiveNotification);
    m_windowActivationTask = observe(windowDidBecomeMainNotification);
    m_logger.info("AppStateMonitor started");
}

fdn::TaskHandle<void> AppStateMonitor::observe(const QString& notificationName)
{
    // Observed from now on, not from whenever the task first runs.
    auto notifications = m_center.notifications(notificationName);
    return fdn::followWhileAlive(fdn::mainExecutor(), weak_from_this(), std::move(notifications),
                                 [](AppStateMonitor& self, const auto&) { self.broadcast(); });
}

void AppStateMonitor::broadcast()
{
    // A copy: a subscriber that ends while being served removes itself from the map.
    const auto continuations = m_continuations;
    for (const auto& [id, continuation] : continuations)
        continuation.yield(AppActivation{});
}

fdn::AsyncStream<AppActivation> AppStateMonitor::activations()
{
    fdn::MainActor::assertIsolated();
    auto [stream, continuation] = fdn::makeStream<AppActivation>(fdn::Buffering::newest(1));
    const QUuid id = QUuid::createUuid();
    m_continuations.emplace(id, continuation);
    continuation.onTermination([weak = weak_from_this(), id](fdn::Termination) {
        fdn::mainExecutor().post([weak, id] {
            if (const auto self = weak.lock())
                self->m_continuations.erase(id);
        });
    });
    return std::move(stream);
}

} // namespace vorela
