#include "Telemetry/Service/app_health_monitor.h"

#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Platform/ProcessInfo/process_info_source.h"

#include <cmath>
#include <limits>

namespace vorela {
namespace {

fdn::Duration seconds(double value)
{
    return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(value));
}

double nonNegative(double value)
{
    return std::isnan(value) || value < 0 ? 0 : value;
}

} // namespace

AppHealthMonitor::Environment AppHealthMonitor::systemEnvironment()
{
    Environment environment;
    environment.now = [] { return fdn::defaultClock().wallNow(); };
    environment.uptime = [] { return Platform::systemProcessInfo().systemUptimeSeconds(); };
    environment.processStartTime = readProcessStartTime();
    return environment;
}

std::shared_ptr<AppHealthMonitor> AppHealthMonitor::create(
    std::shared_ptr<AppHealthConfigurationSourcing> configurationSource,
    std::shared_ptr<ProcessResourceSampling> sampler, std::shared_ptr<AppHealthMeasurementStore> store,
    std::shared_ptr<AppTelemetry> telemetry, Environment environment)
{
    return std::make_shared<AppHealthMonitor>(Passkey{}, std::move(configurationSource), std::move(sampler),
                                              std::move(store), std::move(telemetry), std::move(environment));
}

AppHealthMonitor::AppHealthMonitor(Passkey, std::shared_ptr<AppHealthConfigurationSourcing> configurationSource,
                                   std::shared_ptr<ProcessResourceSampling> sampler,
                                   std::shared_ptr<AppHealthMeasurementStore> store,
                                   std::shared_ptr<AppTelemetry> telemetry, Environment environment)
    : m_configurationSource(std::move(configurationSource))
    , m_sampler(std::move(sampler))
    , m_store(std::move(store))
    , m_telemetry(std::move(telemetry))
    , m_environment(std::move(environment))
{
    if (m_environment.sharedQueue) {
        m_executor = m_environment.sharedQueue.get();
    } else if (m_environment.executor) {
        m_executor = m_environment.executor;
    } else {
        // Started by the first loop: a monitor never started costs no thread, and none begins
        // its event loop while the process exits (the shutdown sequence keeps the monitor).
        m_thread = std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.AppHealthMonitor"),
                                                          fdn::EventLoopThread::Start::onFirstJob);
        m_executor = &m_thread->executor();
    }
    m_currentConfiguration = m_configurationSource->initialConfiguration();
    if (m_environment.processStartTime) {
        const double age = double(m_environment.processStartTime->msecsTo(m_environment.now())) / 1000.0;
        m_processUptimeBaseline = UptimeBaseline{nonNegative(age), m_environment.uptime()};
    }
    m_store->updateLatestMaxAge(m_currentConfiguration);
}

AppHealthMonitor::~AppHealthMonitor()
{
    m_configurationTask.cancel();
    m_samplingTask.cancel();
    // The loops hold the monitor while they run, so the last reference may go on its own thread,
    // which cannot join itself: the main thread joins it instead.
    if (m_thread && m_thread->executor().isCurrent())
        fdn::mainExecutor().post([thread = std::move(m_thread)] {});
}

AppHealthConfiguration AppHealthMonitor::currentConfiguration() const
{
    std::lock_guard lock(m_lock);
    return m_currentConfiguration;
}

void AppHealthMonitor::start()
{
    const AppHealthConfiguration configuration = m_configurationSource->initialConfiguration();
    {
        std::lock_guard lock(m_lock);
        if (m_didStart)
            return;
        m_didStart = true;
        m_currentConfiguration = configuration;
        m_store->recordMonitorStarted(m_environment.now(), configuration, configurationCacheRereadIntervalSeconds);
        auto stream = m_configurationSource->configurationUpdates();
        m_configurationTask = fdn::spawn(
            *m_executor,
            [weak = weak_from_this(), stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
                if (const auto self = weak.lock())
                    co_await self->configurationLoop(std::move(stream), token);
            });
        m_samplingTask = fdn::spawn(*m_executor, [weak = weak_from_this()](std::stop_token token) -> QCoro::Task<void> {
            if (const auto self = weak.lock())
                co_await self->samplingLoop(token);
        });
    }
    sendConfigurationEvent("app.health.monitor.started", configuration);
}

void AppHealthMonitor::stop()
{
    endLoops();
}

QCoro::Task<void> AppHealthMonitor::shutdown()
{
    const std::vector<fdn::AnyTask> loops = endLoops();
    for (const fdn::AnyTask& loop : loops)
        co_await loop.finished();
}

std::vector<fdn::AnyTask> AppHealthMonitor::endLoops()
{
    fdn::AnyTask configurationTask;
    fdn::AnyTask samplingTask;
    {
        std::lock_guard lock(m_lock);
        configurationTask = std::exchange(m_configurationTask, {});
        samplingTask = std::exchange(m_samplingTask, {});
    }
    configurationTask.cancel();
    samplingTask.cancel();
    m_store->recordMonitorStopped();
    return {configurationTask, samplingTask};
}

QCoro::Task<void> AppHealthMonitor::configurationLoop(fdn::AsyncStream<AppHealthConfiguration> stream,
                                                      std::stop_token token)
{
    while (auto value = co_await stream.next(token)) {
        if (token.stop_requested())
            break;
        {
            std::lock_guard lock(m_lock);
            if (*value == m_currentConfiguration)
                continue;
            m_currentConfiguration = *value;
        }
        m_store->updateConfiguration(*value);
        sendConfigurationEvent("app.health.configuration.updated", *value);
    }
}

QCoro::Task<void> AppHealthMonitor::samplingLoop(std::stop_token token)
{
    SpanWindow window;
    bool inSpanRun = false;
    co_await nap(firstSampleDelaySeconds, token);
    while (!token.stop_requested()) {
        const AppHealthConfiguration configuration = currentConfiguration();
        bool reachedSpans = false;
        if (configuration.samplerEnabled) {
            const ProcessResourceSample sample = m_sampler->sample(m_environment.now());
            m_store->recordSample(sample);
            if (configuration.remoteSpansEnabled) {
                reachedSpans = true;
                if (!inSpanRun)
                    window = SpanWindow();
                addToWindow(window, sample, configuration);
            }
        }
        inSpanRun = reachedSpans;
        co_await nap(configuration.samplerIntervalSeconds, token);
    }
}

QCoro::Task<void> AppHealthMonitor::nap(double duration, std::stop_token token)
{
    // A cancelled sleep ends early; the loop looks at the token next.
    auto sleepCall = [&] { return m_environment.sleep(seconds(duration), std::move(token)); };
    co_await fdn::attempt(sleepCall);
}

void AppHealthMonitor::addToWindow(SpanWindow& window, const ProcessResourceSample& sample,
                                   const AppHealthConfiguration& configuration)
{
    if (!sample.hasMeasurement())
        return;
    ++window.sampleCount;
    const auto raise = [](std::optional<std::int64_t>& peak, const std::optional<std::int64_t>& value) {
        if (value && (!peak || *peak < *value))
            peak = value;
    };
    raise(window.peakResidentSizeBytes, sample.residentSizeBytes);
    raise(window.peakPhysicalFootprintBytes, sample.physicalFootprintBytes);
    if (sample.cpu && !std::isnan(sample.cpu->usagePercent)) {
        const double peak = window.peakCPU ? window.peakCPU->usagePercent : -std::numeric_limits<double>::infinity();
        if (sample.cpu->usagePercent > peak)
            window.peakCPU = sample.cpu;
    }
    const double uptime = m_environment.uptime();
    if (!window.spanPending && uptime - window.lastSpanUptime < configuration.remoteSpanIntervalSeconds)
        return;
    sendResourceSpan(sample, window);
    window = SpanWindow{0, std::nullopt, std::nullopt, std::nullopt, false, uptime};
}

void AppHealthMonitor::sendResourceSpan(const ProcessResourceSample& sample, const SpanWindow& window)
{
    using Unit = TelemetryRemoteSpanMeasurement::Unit;
    TelemetryAttributes attributes{
        {TelemetryAttributeKey("resource.sample_source"), TelemetryValue("periodic_monitor")},
        {TelemetryAttributeKey("resource.window_sample_count"), TelemetryValue(window.sampleCount)},
    };
    if (m_processUptimeBaseline) {
        const double elapsed = nonNegative(m_environment.uptime() - m_processUptimeBaseline->systemUptimeSeconds);
        attributes[TelemetryAttributeKey("resource.process_uptime_s")] = TelemetryValue(
            m_processUptimeBaseline->processAgeSeconds + elapsed);
    }
    const auto span = m_telemetry->startSpan(
        TelemetrySpanStart{TelemetryEventName("app.health"), TelemetryFeatureArea::performance,
                           TelemetryRoute::localDiagnostic, std::move(attributes)});
    const auto megabytes = [](std::int64_t bytes) { return double(bytes) / 1'000'000.0; };
    if (sample.residentSizeBytes)
        span->recordMeasurement(QStringLiteral("memory.rss"), megabytes(*sample.residentSizeBytes), Unit::megabyte);
    if (sample.physicalFootprintBytes)
        span->recordMeasurement(QStringLiteral("memory.physical_footprint"), megabytes(*sample.physicalFootprintBytes),
                                Unit::megabyte);
    if (sample.cpu) {
        span->setAttribute(TelemetryAttributeKey("resource.cpu_semantics"), TelemetryValue(kProcessCPUSemantics));
        span->setAttribute(TelemetryAttributeKey("resource.cpu_core_count"), TelemetryValue(sample.cpu->coreCount));
        span->recordMeasurement(QStringLiteral("cpu.usage"), sample.cpu->usagePercent, Unit::percent);
    }
    if (window.peakResidentSizeBytes)
        span->recordMeasurement(QStringLiteral("memory.rss.window_max"), megabytes(*window.peakResidentSizeBytes),
                                Unit::megabyte);
    if (window.peakPhysicalFootprintBytes)
        span->recordMeasurement(QStringLiteral("memory.physical_footprint.window_max"),
                                megabytes(*window.peakPhysicalFootprintBytes), Unit::megabyte);
    if (window.peakCPU)
        span->recordMeasurement(QStringLiteral("cpu.usage.window_max"), window.peakCPU->usagePercent, Unit::percent);
    const double ageMs = nonNegative(double(sample.capturedAt.msecsTo(m_environment.now())));
    span->end(TelemetrySpanOutcome::success,
              {{TelemetryAttributeKey("resource.sample_age_ms"), TelemetryValue(ageMs)}});
}

void AppHealthMonitor::sendConfigurationEvent(const char* name, const AppHealthConfiguration& configuration)
{
    m_telemetry->track(TelemetryEvent(
        TelemetryEventName(name), TelemetrySeverity::info, TelemetryRoute::localDiagnostic, TelemetryPrivacyClass::none,
        TelemetryCardinality::low, TelemetryFeatureArea::performance, std::nullopt,
        {
            {TelemetryAttributeKey("app_health.sampler_enabled"), TelemetryValue(configuration.samplerEnabled)},
            {TelemetryAttributeKey("app_health.sampler_interval_seconds"),
             TelemetryValue(configuration.samplerIntervalSeconds)},
            {TelemetryAttributeKey("app_health.remote_spans_enabled"),
             TelemetryValue(configuration.remoteSpansEnabled)},
            {TelemetryAttributeKey("app_health.remote_span_interval_seconds"),
             TelemetryValue(configuration.remoteSpanIntervalSeconds)},
            {TelemetryAttributeKey("app_health.configuration_cache_reread_interval_seconds"),
             TelemetryValue(configurationCacheRereadIntervalSeconds)},
        }));
}

} // namespace vorela
