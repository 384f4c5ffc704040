#pragma once

// Makes the start-up plug-ins in order, runs their synchronous starts before launch completes,
// their delayed starts after it (one at a time), and their stops at termination; measures the
// launch ("app.launch" span, "app.launch.ready" event and "Launch ready" line, once every
// plug-in's launch work works: the shortcuts armed). A plug-in that throws is logged and
// reported, and the others go on.

#include "Startup/app_integration.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vorela {

class AppTelemetry;
class TelemetrySpanHandle;

class AppIntegrationManager
{
public:
    using Factory = std::function<std::shared_ptr<AppIntegration>(AppIntegrationPlugin)>;
    using AlertPresenter = std::function<void(const AppIntegrationAlert&)>;

    AppIntegrationManager(std::shared_ptr<AppTelemetry> telemetry, Factory factory,
                          fdn::Clock& clock = fdn::defaultClock());
    ~AppIntegrationManager();

    // Modal; without one the alert is only logged.
    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }

    // False only when a plug-in stopped start-up.
    bool configure(const std::vector<AppIntegrationPlugin>& plugins);
    // The delayed starts, and launch ready once every plug-in's launch work works; ends after
    // both.
    QCoro::Task<void> onDelayedInit();
    void willTerminate();

    bool isConfigured() const { return m_isConfigured; }
    // The plug-ins whose synchronous start returned (in start order).
    std::vector<AppIntegrationPlugin> startedPlugins() const;

    // Milliseconds, halves away from zero.
    static qint64 launchDurationMs(fdn::UptimeInstant start, fdn::UptimeInstant now);

private:
    struct Started
    {
        AppIntegrationPlugin plugin;
        std::shared_ptr<AppIntegration> integration;
    };
    void beginLaunchSpan();
    void sayLaunchReady();
    void reportFailure(AppIntegrationPlugin plugin, const char* step, const QString& reason);

    fdn::Logger m_logger;
    std::shared_ptr<AppTelemetry> m_telemetry;
    Factory m_factory;
    fdn::Clock& m_clock;
    AlertPresenter m_alertPresenter;
    std::vector<Started> m_integrations;
    std::set<AppIntegrationPlugin> m_configuredPlugins;
    fdn::UptimeInstant m_configureStart;
    bool m_isConfigured = false;
    bool m_isDelayedInitCompleted = false;
    std::shared_ptr<TelemetrySpanHandle> m_appLaunchSpan;
    fdn::TaskHandle<void> m_launchReady;
};

} // namespace vorela
