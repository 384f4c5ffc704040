#include "Startup/telemetry_integration.h"

#include "Analytics/analytics_service.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/timing.h"

#include <QGuiApplication>

#include <algorithm>

namespace vorela {

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

TelemetryEvent appEvent(const char* name, std::optional<QUuid> sessionId, TelemetryAttributes attributes)
{
    return TelemetryEvent(TelemetryEventName(QString::fromLatin1(name)), TelemetrySeverity::info,
                          TelemetryRoute::cloudSignal, TelemetryPrivacyClass::none, TelemetryCardinality::low,
                          TelemetryFeatureArea::app, sessionId, std::move(attributes));
}

// The uptime the first read saw: the telemetry plug-in's start.
double launchUptime(fdn::Clock& clock)
{
    static const double value = std::chrono::duration<double>(clock.uptimeNow().sinceOrigin).count();
    return value;
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

const QString hasLaunchedBeforeKey = QStringLiteral("com.vorela.telemetry.hasLaunchedBefore");
const QString lastVersionKey = QStringLiteral("com.vorela.telemetry.lastLaunchedVersion");
const QString lastBuildKey = QStringLiteral("com.vorela.telemetry.lastLaunchedBuild");
const QString pendingPreviousKey = QStringLiteral("com.vorela.pendingUpdateInstalled.previousVersion");
const QString pendingNewKey = QStringLiteral("com.vorela.pendingUpdateInstalled.newVersion");

// A coroutine of its own: its frame holds the copy of the weak reference, not the step's closure.
QCoro::Task<void> recordWillTerminate(std::weak_ptr<TelemetryIntegration> weakIntegration)
{
    auto integration = weakIntegration.lock();
    if (integration)
        co_await integration->handleWillTerminate();
}

} // namespace

AppSessionTelemetryTracker::AppSessionTelemetryTracker(fdn::Clock& clock)
    : m_clock(clock)
    , m_sessionId(QUuid::createUuid())
    , m_startedUptime(now())
{
}

double AppSessionTelemetryTracker::now() const
{
    return std::chrono::duration<double>(m_clock.uptimeNow().sinceOrigin).count();
}

void AppSessionTelemetryTracker::begin(bool isActive)
{
    std::lock_guard lock(m_lock);
    if (isActive && !m_activeStartedUptime && m_activationCount == 0) {
        m_activeStartedUptime = now();
        m_activationCount = 1;
    }
}

TelemetryAttributes AppSessionTelemetryTracker::startAttributes() const
{
    std::lock_guard lock(m_lock);
    return {{key("session.is_active_at_start"), TelemetryValue(m_activeStartedUptime.has_value())},
            {key("session.activation_count"), TelemetryValue(m_activationCount)}};
}

void AppSessionTelemetryTracker::didBecomeActive()
{
    std::lock_guard lock(m_lock);
    if (!m_activeStartedUptime) {
        m_activeStartedUptime = now();
        ++m_activationCount;
    }
}

void AppSessionTelemetryTracker::willResignActive()
{
    std::lock_guard lock(m_lock);
    if (m_activeStartedUptime) {
        m_totalActiveDuration += std::max(0.0, now() - *m_activeStartedUptime);
        m_activeStartedUptime.reset();
    }
}

AppSessionSnapshot AppSessionTelemetryTracker::end()
{
    std::lock_guard lock(m_lock);
    const double current = now();
    if (!m_didEnd && m_activeStartedUptime) {
        m_totalActiveDuration += std::max(0.0, current - *m_activeStartedUptime);
        m_activeStartedUptime.reset();
    }
    m_didEnd = true;
    return {m_sessionId, std::max(0.0, current - m_startedUptime), m_totalActiveDuration, m_activationCount};
}

TelemetryAttributes AppSessionTelemetryTracker::endAttributes(const QString& reason, const AppSessionSnapshot& snapshot)
{
    return {{key("session.duration_ms"), TelemetryValue(static_cast<qint64>(snapshot.duration * 1000))},
            {key("session.active_duration_ms"), TelemetryValue(static_cast<qint64>(snapshot.activeDuration * 1000))},
            {key("session.activation_count"), TelemetryValue(snapshot.activationCount)},
            {key("session.end_reason"), TelemetryValue(reason)}};
}

TelemetryIntegration::TelemetryIntegration(std::shared_ptr<AppTelemetry> telemetry,
                                           std::shared_ptr<AnalyticsService> analytics,
                                           HealthMonitorResolver healthMonitor, fdn::UserDefaults& defaults,
                                           fdn::Clock& clock, fdn::ShutdownSequence* shutdown)
    : m_telemetry(std::move(telemetry))
    , m_analyticsService(std::move(analytics))
    , m_resolveHealthMonitor(std::move(healthMonitor))
    , m_defaults(defaults)
    , m_clock(clock)
    , m_shutdown(shutdown)
    , m_appSessionTracker(clock)
{
}

AppIntegrationInitResult TelemetryIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    const double uptime = launchUptime(m_clock);
    const bool isActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_appSessionTracker.begin(isActive);
    m_telemetry->track(
        appEvent("app.session.started", m_appSessionTracker.sessionId(), m_appSessionTracker.startAttributes()));

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_appSessionTracker.didBecomeActive();
            else
                m_appSessionTracker.willResignActive();
        });
    }

    if (m_shutdown) {
        std::weak_ptr<TelemetryIntegration> weakSelf = weak_from_this();
        m_shutdown->add(fdn::ShutdownStage::features, QStringLiteral("app.will_terminate"),
                        [weakSelf]() { return recordWillTerminate(weakSelf); });
    }

    const bool hasLaunchedBefore = m_defaults.boolValue(hasLaunchedBeforeKey);
    if (!hasLaunchedBefore)
        m_defaults.set(hasLaunchedBeforeKey, true);
    const QString startType = uptime < 120 ? QStringLiteral("warm") : QStringLiteral("cold");
    const QString version = orUnknown(fdn::Bundle::version());
    const QString build = orUnknown(fdn::Bundle::buildNumber());
    m_telemetry->track(appEvent("app.launch.started", std::nullopt,
                                {{key("is_first_launch"), TelemetryValue(!hasLaunchedBefore)},
                                 {key("start_type"), TelemetryValue(startType)},
                                 {key("app_version"), TelemetryValue(version)},
                                 {key("build"), TelemetryValue(build)}}));
    if (auto transition = detectVersionTransition(version, build))
        m_telemetry->track(appEvent("app.update.installed", std::nullopt, transition->attributes));

    m_telemetry->startPeriodicFlush();
    return AppIntegrationInitResult::proceed();
}

std::optional<TelemetryIntegration::VersionTransition> TelemetryIntegration::detectVersionTransition(
    const QString& version, const QString& build)
{
    const auto previousVersion = m_defaults.string(lastVersionKey);
    const auto previousBuild = m_defaults.string(lastBuildKey);
    m_defaults.set(lastVersionKey, version);
    m_defaults.set(lastBuildKey, build);
    if (!previousVersion || !previousBuild)
        return std::nullopt;
    const bool versionChanged = *previousVersion != version;
    const bool buildChanged = *previousBuild != build;
    if (!versionChanged && !buildChanged)
        return std::nullopt;
    m_defaults.set(pendingPreviousKey, *previousVersion);
    m_defaults.set(pendingNewKey, version);
    VersionTransition transition;
    transition.previousVersion = *previousVersion;
    transition.runningVersion = version;
    transition.attributes = {{key("app.previous_version"), TelemetryValue(*previousVersion)},
                             {key("app.previous_build"), TelemetryValue(*previousBuild)},
                             {key("app_version"), TelemetryValue(version)},
                             {key("build"), TelemetryValue(build)},
                             {key("app.version_changed"), TelemetryValue(versionChanged)},
                             {key("app.build_changed"), TelemetryValue(buildChanged)},
                             {key("app.update.detection_source"), TelemetryValue("launch_version_transition")}};
    return transition;
}

void TelemetryIntegration::reportPendingUpdate()
{
    const auto previous = m_defaults.string(pendingPreviousKey);
    const auto next = m_defaults.string(pendingNewKey);
    if (!previous || !next)
        return;
    m_analyticsService->logRawEvent(QStringLiteral("Update Installed"),
                                    {{QStringLiteral("previous_app_version"), AnalyticsValue(*previous)},
                                     {QStringLiteral("new_app_version"), AnalyticsValue(*next)}});
    m_defaults.remove(pendingPreviousKey);
    m_defaults.remove(pendingNewKey);
}

QCoro::Task<void> TelemetryIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    TelemetryMetric metric;
    metric.name = TelemetryMetricName(QString::fromLatin1("app.launch.count"));
    m_telemetry->recordMetric(metric);
    reportPendingUpdate();
    if (!m_appHealthMonitor)
        m_appHealthMonitor = m_resolveHealthMonitor();
    m_appHealthMonitor->start();
    co_return;
}

void TelemetryIntegration::willTerminate()
{
    if (m_appHealthMonitor)
        m_appHealthMonitor->stop();
}

QCoro::Task<void> TelemetryIntegration::handleWillTerminate()
{
    if (m_willTerminateHandled)
        co_return;
    m_willTerminateHandled = true;
    const auto snapshot = m_appSessionTracker.end();
    auto event = appEvent(
        "app.will_terminate", snapshot.sessionId,
        AppSessionTelemetryTracker::endAttributes(QString::fromLatin1("app_will_terminate"), snapshot));
    auto telemetry = m_telemetry;
    auto record = [telemetry, event]() -> QCoro::Task<void> {
        co_await telemetry->trackAsync(event, TelemetryFlushReason::appWillTerminate);
    };
    try {
        co_await fdn::withTimeoutAndGrace(willTerminateBound, willTerminateGrace, std::move(record), m_clock);
    } catch (const fdn::TimeoutError&) {
        // Termination goes on without the flush.
    }
}

} // namespace vorela
