#pragma once

// Turns the application becoming active, or one of its windows becoming the main window, into
// activation signals for subscribers. The application shell posts the two notifications on the
// default notification centre (from Qt's application-state and focus-window changes). Main
// thread only.

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

// A value-less signal: the application or one of its windows became active.
using AppActivation = std::monostate;

class AppStateMonitoring
{
public:
    virtual ~AppStateMonitoring() = default;
    // Starts observing, once.
    virtual void start() = 0;
    // One value per activation from now on; destroying the stream unsubscribes.
    virtual fdn::AsyncStream<AppActivation> activations() = 0;
};

class AppStateMonitor final : public AppStateMonitoring, public std::enable_shared_from_this<AppStateMonitor>
{
public:
    static const QString applicationDidBecomeActiveNotification;
    static const QString windowDidBecomeMainNotification;

    explicit AppStateMonitor(fdn::NotificationCenter& center);
    AppStateMonitor(fdn::NotificationCenter& center, fdn::Logger logger);
    // Ends the observation and every subscriber's stream.
    ~AppStateMonitor() override;
    AppStateMonitor(const AppStateMonitor&) = delete;
    AppStateMonitor& operator=(const AppStateMonitor&) = delete;

    void start() override;
    fdn::AsyncStream<AppActivation> activations() override;

    bool isStarted() const { return m_appActivationTask.has_value(); }
    std::size_t subscriberCount() const { return m_continuations.size(); }

private:
    fdn::TaskHandle<void> observe(const QString& notificationName);
    void broadcast();

    fdn::NotificationCenter& m_center;
    std::map<QUuid, fdn::StreamContinuation<AppActivation>> m_continuations;
    std::optional<fdn::TaskHandle<void>> m_appActivationTask;
    std::optional<fdn::TaskHandle<void>> m_windowActivationTask;
    fdn::Logger m_logger;
};

// Given its recipe by the composition root's analytics step.
inline const fdn::Key<AppStateMonitor> appStateMonitorKey{
    QStringLiteral("appStateMonitor"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
