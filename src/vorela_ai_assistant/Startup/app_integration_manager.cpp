#include "Startup/app_integration_manager.h"

#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/actor.h"
#include "Foundation/attempt.h"

#include <QElapsedTimer>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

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

// The process's resident set in KB, -1 when unreadable. Read straight from the kernel: cheap
// enough to take twice a plug-in.
qint64 residentKilobytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::array<char, 128> text{};
    const ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (got <= 0 || std::sscanf(text.data(), "%llu %llu", &size, &resident) != 2)
        return -1;
    static const qint64 pageKilobytes = ::sysconf(_SC_PAGESIZE) / 1024;
    return qint64(resident) * pageKilobytes;
}

// Each plug-in's share of one start step (real time on the main thread, to the step's end for a
// delayed start that waits) and the process's resident growth over that share (other threads'
// work included), said once the step is over, in lines short enough for the log.
class PluginShares
{
public:
    PluginShares() : m_resident(residentKilobytes()) { m_timer.start(); }
    void add(AppIntegrationPlugin plugin)
    {
        const double ms = double(m_timer.nsecsElapsed()) / 1e6;
        const qint64 resident = residentKilobytes();
        const QString name = fdn::rawValue(plugin) + QLatin1Char(' ');
        m_times << name + QString::number(ms, 'f', 2);
        m_growths << name
                + (resident >= 0 && m_resident >= 0 ? QString::number(resident - m_resident) : QStringLiteral("?"));
        m_resident = resident;
        m_timer.restart();
    }
    void say(const fdn::Logger& logger, const QString& step) const
    {
        sayLines(logger, QStringLiteral("Plug-in shares of the %1 (ms, %2/%3): %4"), step, m_times);
        sayLines(logger, QStringLiteral("Plug-in resident shares of the %1 (KB, %2/%3): %4"), step, m_growths);
    }

private:
    static void sayLines(const fdn::Logger& logger, const QString& format, const QString& step,
                         const QStringList& entries)
    {
        constexpr qsizetype perLine = 12;
        const qsizetype lines = (entries.size() + perLine - 1) / perLine;
        for (qsizetype line = 0; line < lines; ++line) {
            logger.info(format.arg(step).arg(line + 1).arg(lines).arg(
                entries.mid(line * perLine, perLine).join(QStringLiteral(", "))));
        }
    }

    QElapsedTimer m_timer;
    qint64 m_resident;
    QStringList m_times;
    QStringList m_growths;
};

} // namespace

AppIntegrationManager::AppIntegrationManager(std::shared_ptr<AppTelemetry> telemetry, Factory factory,
                                             fdn::Clock& clock)
    : m_logger(QStringLiteral("com.vorela.ai-assistant.AppIntegrationManager"))
    , m_telemetry(std::move(telemetry))
    , m_factory(std::move(factory))
    , m_clock(clock)
{
}

AppIntegrationManager::~AppIntegrationManager()
{
    // A ready still waited for says nothing once the manager has gone.
    m_launchReady.cancel();
}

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

    PluginShares shares;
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
            shares.add(plugin);
            continue;
        }
        shares.add(plugin);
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
    shares.say(m_logger, QStringLiteral("synchronous starts"));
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

void AppIntegrationManager::sayLaunchReady()
{
    const qint64 duration = launchDurationMs(m_configureStart, m_clock.uptimeNow());
    m_logger.info([&]() -> QString {
        return QStringLiteral("Launch ready: ") + QString::number(duration) + QStringLiteral(" ms after configure");
    });
    if (!m_configuredPlugins.contains(AppIntegrationPlugin::telemetry))
        return;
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
    const auto integrations = m_integrations;

    // Ready only once a shortcut works: said beside the delayed starts that arm them, as soon as
    // every plug-in's launch work is done.
    m_launchReady = fdn::spawn(fdn::mainExecutor(), [this, integrations](std::stop_token stop) -> QCoro::Task<void> {
        for (const auto& started : integrations)
            co_await started.integration->untilLaunchReady();
        if (!stop.stop_requested())
            sayLaunchReady();
    });

    m_logger.info("Starting delayed initialization...");
    PluginShares shares;
    for (const auto& started : integrations) {
        auto onDelayedInitCall = [&] { return started.integration->onDelayedInit(); };
        std::exception_ptr failure = co_await fdn::attempt(onDelayedInitCall);
        if (failure)
            reportFailure(started.plugin, "delayedInit", describe(failure));
        shares.add(started.plugin);
    }
    // Completed with ready: what follows the delayed starts (the first window's turn) follows it.
    co_await m_launchReady.finished();
    m_logger.info("Delayed initialization completed");
    shares.say(m_logger, QStringLiteral("delayed starts"));
}

void AppIntegrationManager::willTerminate()
{
    fdn::MainActor::assertIsolated();
    m_logger.info("App terminating, cleaning up integrations...");
    m_launchReady.cancel();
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
