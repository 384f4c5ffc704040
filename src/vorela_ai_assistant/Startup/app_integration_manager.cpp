#include "Startup/app_integration_manager.h"

#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/actor.h"
#include "Foundation/attempt.h"

#include <cmath>
#include <exception>

namespace vorela {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

AppIntegrationManager::AppIntegrationManager(std::shared_ptr<AppTelemetry> telemetry, Factory factory,
                                             fdn::Clock& clock)
    : m_logger(QStringLiteral("com.vorela.ai-assistant.AppIntegrationManager"))
    , m_telemetry(std::move(telemetry))
    , m_factory(std::move(factory))
    , m_clock(clock)
{
}

AppIntegrationManager::~AppIntegrationManager() = default;

qint64 AppIntegrationManager::launchDurationMs(fdn::UptimeInstant start, fdn::UptimeInstant now)
{
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    return static_cast<qint64>(std::round(ms));
}

std::vector<AppIntegrationPlugin> AppIntegrationManager::startedPlugins() const
{
    std::vector<AppIntegrationPlugin> plugins;
    for (const auto& started : m_integrations)
        plugins.push_back(started.plugin);
    return plugins;
}

bool AppIntegrationManager::configure(const std::vector<AppIntegrationPlugin>& plugins)
{
    fdn::MainActor::assertIsolated();
    if (m_isConfigured) {
        m_logger.warning("Already configured, ignoring duplicate configure()");
        return true;
    }
    m_configureStart = m_clock.uptimeNow();
    m_logger.info("Starting synchronous configuration...");
    const bool launchSpanWanted = std::find(plugins.begin(), plugins.end(), AppIntegrationPlugin::telemetry)
        != plugins.end();

    for (const auto plugin : plugins) {
        std::shared_ptr<AppIntegration> integration;
        AppIntegrationInitResult result;
        try {
            integration = m_factory(plugin);
            if (!integration)
                throw std::runtime_error("no plug-in object was made");
            m_configuredPlugins.insert(plugin);
            result = integration->onInit();
        } catch (...) {
            reportFailure(plugin, "init", describe(std::current_exception()));
            continue;
        }
        m_integrations.push_back({plugin, integration});

        if (result.kind == AppIntegrationInitResult::Kind::stop) {
            m_logger.error("Integration stopped initialization");
            if (m_appLaunchSpan) {
                m_appLaunchSpan->end(TelemetrySpanOutcome::failure,
                                     {{TelemetryAttributeKey(QStringLiteral("launch.failed_plugin")),
                                       TelemetryValue(fdn::rawValue(plugin))}});
            }
            m_appLaunchSpan.reset();
            if (result.alert && m_alertPresenter)
                m_alertPresenter(*result.alert);
            return false;
        }
        if (plugin == AppIntegrationPlugin::sentry && launchSpanWanted)
            beginLaunchSpan();
    }
    m_isConfigured = true;
    m_logger.info("Synchronous configuration completed");
    return true;
}

void AppIntegrationManager::beginLaunchSpan()
{
    if (m_appLaunchSpan || !m_telemetry)
        return;
    TelemetrySpanStart start;
    start.name = TelemetryEventName(QStringLiteral("app.launch"));
    start.featureArea = TelemetryFeatureArea::app;
    start.routeHint = TelemetryRoute::localDiagnostic;
    start.attributes = {{TelemetryAttributeKey(QStringLiteral("start_type")), TelemetryValue("cold")}};
    m_appLaunchSpan = m_telemetry->startSpan(start);
}

void AppIntegrationManager::recordLaunchReady()
{
    const qint64 duration = launchDurationMs(m_configureStart, m_clock.uptimeNow());
    const TelemetryAttributes attributes{
        {TelemetryAttributeKey(QStringLiteral("duration_ms")), TelemetryValue(duration)}};
    if (m_appLaunchSpan)
        m_appLaunchSpan->end(TelemetrySpanOutcome::success, attributes);
    m_appLaunchSpan.reset();
    if (m_telemetry) {
        m_telemetry->track(TelemetryEvent(TelemetryEventName(QStringLiteral("app.launch.ready")),
                                          TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                          TelemetryPrivacyClass::none, TelemetryCardinality::low,
                                          TelemetryFeatureArea::app, std::nullopt, attributes));
    }
}

QCoro::Task<void> AppIntegrationManager::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    if (!m_isConfigured) {
        m_logger.error("Cannot run delayed init before configure()");
        co_return;
    }
    if (m_isDelayedInitCompleted) {
        m_logger.debug("Delayed init already completed, skipping");
        co_return;
    }
    m_isDelayedInitCompleted = true;

    if (m_configuredPlugins.contains(AppIntegrationPlugin::telemetry))
        recordLaunchReady();

    m_logger.info("Starting delayed initialization...");
    const auto integrations = m_integrations;
    for (const auto& started : integrations) {
        auto onDelayedInitCall = [&] { return started.integration->onDelayedInit(); };
        std::exception_ptr failure = co_await fdn::attempt(onDelayedInitCall);
        if (failure)
            reportFailure(started.plugin, "delayedInit", describe(failure));
    }
    m_logger.info("Delayed initialization completed");
}

void AppIntegrationManager::willTerminate()
{
    fdn::MainActor::assertIsolated();
    m_logger.info("App terminating, cleaning up integrations...");
    for (const auto& started : m_integrations) {
        try {
            started.integration->willTerminate();
        } catch (...) {
            reportFailure(started.plugin, "willTerminate", describe(std::current_exception()));
        }
    }
}

void AppIntegrationManager::reportFailure(AppIntegrationPlugin plugin, const char* step, const QString& reason)
{
    const QString name = fdn::rawValue(plugin);
    const QString stepName = QString::fromLatin1(step);
    m_logger.error([&]() -> QString {
        return QStringLiteral("Integration failed: ") + name + QStringLiteral(" ") + stepName + QStringLiteral(": ")
            + reason;
    });
    if (!m_telemetry)
        return;
    m_telemetry->track(TelemetryEvent(TelemetryEventName(QStringLiteral("app.integration.failed")),
                                      TelemetrySeverity::error, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::low,
                                      TelemetryFeatureArea::app, std::nullopt,
                                      {{TelemetryAttributeKey(QStringLiteral("plugin")), TelemetryValue(name)},
                                       {TelemetryAttributeKey(QStringLiteral("step")), TelemetryValue(stepName)}}));
}

} // namespace vorela
