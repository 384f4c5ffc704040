#include "Telemetry/Service/app_health_measurement_store.h"

#include <algorithm>
#include <cmath>

namespace vorela {

// The file's keys are snake case and fixed here, whatever the encoder's key strategy.
[[maybe_unused]] static auto fdnJsonFields(const AppHealthResourceSummary::Monitor*)
{
    using M = AppHealthResourceSummary::Monitor;
    return std::make_tuple(
        fdn::jsonField("state", &M::state), fdn::jsonField("started_at", &M::startedAt),
        fdn::jsonField("sampler_enabled", &M::samplerEnabled),
        fdn::jsonField("sampler_interval_seconds", &M::samplerIntervalSeconds),
        fdn::jsonField("remote_spans_enabled", &M::remoteSpansEnabled),
        fdn::jsonField("remote_span_interval_seconds", &M::remoteSpanIntervalSeconds),
        fdn::jsonField("configuration_cache_reread_interval_seconds", &M::configurationCacheRereadIntervalSeconds),
        fdn::jsonField("sample_attempt_count", &M::sampleAttemptCount),
        fdn::jsonField("successful_sample_count", &M::successfulSampleCount),
        fdn::jsonField("failed_sample_count", &M::failedSampleCount),
        fdn::jsonField("last_sample_attempt_at", &M::lastSampleAttemptAt));
}

[[maybe_unused]] static auto fdnJsonFields(const AppHealthResourceSummary::Latest*)
{
    using L = AppHealthResourceSummary::Latest;
    return std::make_tuple(
        fdn::jsonField("captured_at", &L::capturedAt), fdn::jsonField("age_ms", &L::ageMilliseconds),
        fdn::jsonField("is_stale", &L::isStale), fdn::jsonField("resident_size_bytes", &L::residentSizeBytes),
        fdn::jsonField("physical_footprint_bytes", &L::physicalFootprintBytes),
        fdn::jsonField("cpu_usage_percent", &L::cpuUsagePercent), fdn::jsonField("cpu_semantics", &L::cpuSemantics),
        fdn::jsonField("cpu_core_count", &L::cpuCoreCount));
}

[[maybe_unused]] static auto fdnJsonFields(const AppHealthResourceSummary::HighWater*)
{
    using H = AppHealthResourceSummary::HighWater;
    return std::make_tuple(fdn::jsonField("resident_size_bytes", &H::residentSizeBytes),
                           fdn::jsonField("physical_footprint_bytes", &H::physicalFootprintBytes));
}

[[maybe_unused]] static auto fdnJsonFields(const AppHealthResourceSummary*)
{
    using S = AppHealthResourceSummary;
    return std::make_tuple(fdn::jsonField("schema_version", &S::schemaVersion),
                           fdn::jsonField("generated_at", &S::generatedAt), fdn::jsonField("monitor", &S::monitor),
                           fdn::jsonField("latest", &S::latest), fdn::jsonField("high_water", &S::highWater));
}

QByteArray AppHealthResourceSummary::toJson() const
{
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    encoder.output.prettyPrinted = true;
    return encoder.encode(*this);
}

AppHealthResourceSummary AppHealthResourceSummary::fromJson(const QByteArray& data)
{
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    return decoder.decode<AppHealthResourceSummary>(data);
}

void AppHealthMeasurementStore::setMaxAgeLocked(const AppHealthConfiguration& configuration)
{
    m_supportBundleLatestMaxAgeSeconds = std::max(120.0, 1.5 * configuration.samplerIntervalSeconds);
}

void AppHealthMeasurementStore::recordMonitorStarted(const QDateTime& at, const AppHealthConfiguration& configuration,
                                                     double configurationCacheRereadIntervalSeconds)
{
    std::lock_guard lock(m_lock);
    m_monitorState = AppHealthResourceSummary::Monitor::State::running;
    m_monitorStartedAt = at;
    m_configuration = configuration;
    const double period = configurationCacheRereadIntervalSeconds;
    m_configurationCacheRereadIntervalSeconds = std::isnan(period) || period < 0 ? 0 : period;
    setMaxAgeLocked(configuration);
}

void AppHealthMeasurementStore::recordSample(const ProcessResourceSample& sample)
{
    std::lock_guard lock(m_lock);
    ++m_sampleAttemptCount;
    m_lastSampleAttemptAt = sample.capturedAt;
    if (!sample.hasMeasurement()) {
        ++m_failedSampleCount;
        return;
    }
    ++m_successfulSampleCount;
    m_latestSample = sample;
    const auto raise = [](std::optional<std::int64_t>& mark, const std::optional<std::int64_t>& value) {
        if (value)
            mark = mark ? std::max(*mark, *value) : *value;
    };
    raise(m_highWaterResidentSizeBytes, sample.residentSizeBytes);
    raise(m_highWaterPhysicalFootprintBytes, sample.physicalFootprintBytes);
}

void AppHealthMeasurementStore::updateConfiguration(const AppHealthConfiguration& configuration)
{
    std::lock_guard lock(m_lock);
    m_configuration = configuration;
    setMaxAgeLocked(configuration);
}

void AppHealthMeasurementStore::updateLatestMaxAge(const AppHealthConfiguration& configuration)
{
    std::lock_guard lock(m_lock);
    setMaxAgeLocked(configuration);
}

void AppHealthMeasurementStore::recordMonitorStopped()
{
    std::lock_guard lock(m_lock);
    if (m_monitorState)
        m_monitorState = AppHealthResourceSummary::Monitor::State::stopped;
}

double AppHealthMeasurementStore::supportBundleLatestMaxAgeSeconds() const
{
    std::lock_guard lock(m_lock);
    return m_supportBundleLatestMaxAgeSeconds;
}

AppHealthResourceSummary AppHealthMeasurementStore::resourceSummary(const QDateTime& now,
                                                                    std::optional<double> latestMaxAgeSeconds) const
{
    std::lock_guard lock(m_lock);
    const double maxAge = latestMaxAgeSeconds.value_or(m_supportBundleLatestMaxAgeSeconds);

    AppHealthResourceSummary summary;
    summary.generatedAt = now;
    if (m_latestSample) {
        AppHealthResourceSummary::Latest latest;
        latest.capturedAt = m_latestSample->capturedAt;
        const double age = double(m_latestSample->capturedAt.msecsTo(now));
        latest.ageMilliseconds = std::isnan(age) || age < 0 ? 0 : age;
        latest.isStale = latest.ageMilliseconds > maxAge * 1000.0;
        latest.residentSizeBytes = m_latestSample->residentSizeBytes;
        latest.physicalFootprintBytes = m_latestSample->physicalFootprintBytes;
        if (const auto& cpu = m_latestSample->cpu) {
            latest.cpuUsagePercent = cpu->usagePercent;
            latest.cpuSemantics = QString::fromLatin1(kProcessCPUSemantics);
            latest.cpuCoreCount = cpu->coreCount;
        }
        summary.latest = latest;
    }
    if (m_monitorState) {
        const AppHealthConfiguration configuration = m_configuration.value_or(AppHealthConfiguration{});
        AppHealthResourceSummary::Monitor monitor;
        monitor.state = *m_monitorState;
        monitor.startedAt = m_monitorStartedAt;
        monitor.samplerEnabled = configuration.samplerEnabled;
        monitor.samplerIntervalSeconds = configuration.samplerIntervalSeconds;
        monitor.remoteSpansEnabled = configuration.remoteSpansEnabled;
        monitor.remoteSpanIntervalSeconds = configuration.remoteSpanIntervalSeconds;
        monitor.configurationCacheRereadIntervalSeconds = m_configurationCacheRereadIntervalSeconds;
        monitor.sampleAttemptCount = m_sampleAttemptCount;
        monitor.successfulSampleCount = m_successfulSampleCount;
        monitor.failedSampleCount = m_failedSampleCount;
        monitor.lastSampleAttemptAt = m_lastSampleAttemptAt;
        summary.monitor = monitor;
    }
    summary.highWater.residentSizeBytes = m_highWaterResidentSizeBytes;
    summary.highWater.physicalFootprintBytes = m_highWaterPhysicalFootprintBytes;
    return summary;
}

} // namespace vorela
