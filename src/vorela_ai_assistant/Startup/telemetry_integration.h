#pragma once

// Launch and session telemetry: the session's start and end, first launches, version changes,
// the launch count, and the health monitor's run.

#include "Startup/app_integration.h"

#include "Telemetry/telemetry_event.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"

#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

namespace vorela {

class AnalyticsService;
class AppHealthMonitor;
class AppTelemetry;

struct AppSessionSnapshot
{
    QUuid sessionId;
    double duration = 0;
    double activeDuration = 0;
    int activationCount = 0;
};

// One per run; every operation under its lock. Times in seconds of uptime.
class AppSessionTelemetryTracker
{
public:
    explicit AppSessionTelemetryTracker(fdn::Clock& clock = fdn::defaultClock());

    QUuid sessionId() const { return m_sessionId; }
    void begin(bool isActive);
    TelemetryAttributes startAttributes() const;
    void didBecomeActive();
    void willResignActive();
    AppSessionSnapshot end();
    static TelemetryAttributes endAttributes(const QString& reason, const AppSessionSnapshot& snapshot);

private:
    double now() const;

    fdn::Clock& m_clock;
    const QUuid m_sessionId;
    mutable std::mutex m_lock;
    const double m_startedUptime;
    std::optional<double> m_activeStartedUptime;
    double m_totalActiveDuration = 0;
    int m_activationCount = 0;
    bool m_didEnd = false;
};

class TelemetryIntegration final : public AppIntegration, public std::enable_shared_from_this<TelemetryIntegration>
{
public:
    // Run at the first use only.
    using HealthMonitorResolver = std::function<std::shared_ptr<AppHealthMonitor>()>;

    // At most this long is spent recording the session's end at termination.
    static constexpr std::chrono::milliseconds willTerminateBound{750};
    // And at most this long for the cancelled flush: its write may sit in a queue that cannot run.
    static constexpr std::chrono::milliseconds willTerminateGrace{250};

    TelemetryIntegration(std::shared_ptr<AppTelemetry> telemetry, std::shared_ptr<AnalyticsService> analytics,
                         HealthMonitorResolver healthMonitor, fdn::UserDefaults& defaults,
                         fdn::Clock& clock = fdn::defaultClock(),
                         fdn::ShutdownSequence* shutdown = &fdn::ShutdownSequence::process());

    AppIntegrationInitResult onInit() override;
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    // Records "app.will_terminate" and awaits the flush, within willTerminateBound. A step of
    // the shutdown sequence: after the plug-ins' stops, before the telemetry service stops.
    QCoro::Task<void> handleWillTerminate();

    struct VersionTransition
    {
        QString previousVersion;
        QString runningVersion;
        TelemetryAttributes attributes;
    };
    std::optional<VersionTransition> detectVersionTransition(const QString& version, const QString& build);

    AppSessionTelemetryTracker& sessionTracker() { return m_appSessionTracker; }

private:
    void reportPendingUpdate();

    std::shared_ptr<AppTelemetry> m_telemetry;
    std::shared_ptr<AnalyticsService> m_analyticsService;
    HealthMonitorResolver m_resolveHealthMonitor;
    std::shared_ptr<AppHealthMonitor> m_appHealthMonitor;
    fdn::UserDefaults& m_defaults;
    fdn::Clock& m_clock;
    fdn::ShutdownSequence* m_shutdown;
    AppSessionTelemetryTracker m_appSessionTracker;
    bool m_willTerminateHandled = false;
};

} // namespace vorela
