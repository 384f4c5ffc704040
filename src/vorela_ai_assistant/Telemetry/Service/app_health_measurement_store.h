#pragma once

// What the health monitor has measured in this process, and the summary of it that support
// bundles carry as "app-health-summary.json".

#include "Foundation/json.h"
#include "Telemetry/Service/app_health_configuration.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include <QDateTime>

#include <cstdint>
#include <mutex>
#include <optional>

namespace vorela {

struct AppHealthResourceSummary
{
    struct Monitor
    {
        enum class State { running, stopped };

        State state = State::running;
        std::optional<QDateTime> startedAt;
        bool samplerEnabled = false;
        double samplerIntervalSeconds = 0;
        bool remoteSpansEnabled = false;
        double remoteSpanIntervalSeconds = 0;
        std::optional<double> configurationCacheRereadIntervalSeconds;
        std::int64_t sampleAttemptCount = 0;
        std::int64_t successfulSampleCount = 0;
        std::int64_t failedSampleCount = 0;
        std::optional<QDateTime> lastSampleAttemptAt;

        friend bool operator==(const Monitor&, const Monitor&) = default;
    };

    struct Latest
    {
        QDateTime capturedAt;
        double ageMilliseconds = 0;
        bool isStale = false;
        std::optional<std::int64_t> residentSizeBytes;
        std::optional<std::int64_t> physicalFootprintBytes;
        std::optional<double> cpuUsagePercent;
        std::optional<QString> cpuSemantics;
        std::optional<std::int64_t> cpuCoreCount;

        friend bool operator==(const Latest&, const Latest&) = default;
    };

    struct HighWater
    {
        std::optional<std::int64_t> residentSizeBytes;
        std::optional<std::int64_t> physicalFootprintBytes;

        friend bool operator==(const HighWater&, const HighWater&) = default;
    };

    std::int64_t schemaVersion = 1;
    QDateTime generatedAt;
    std::optional<Monitor> monitor;
    std::optional<Latest> latest;
    HighWater highWater;

    bool hasMeasurements() const
    {
        return monitor || latest || highWater.residentSizeBytes || highWater.physicalFootprintBytes;
    }

    // The file form: pretty-printed, keys sorted, dates as ISO 8601 texts.
    QByteArray toJson() const;
    // Throws fdn::DecodingError for a missing required key or a value of the wrong type.
    static AppHealthResourceSummary fromJson(const QByteArray& data);

    friend bool operator==(const AppHealthResourceSummary&, const AppHealthResourceSummary&) = default;
};

FDN_JSON_ENUM(AppHealthResourceSummary::Monitor::State, running, stopped)

class AppHealthMeasurementStore
{
public:
    void recordMonitorStarted(const QDateTime& at, const AppHealthConfiguration& configuration,
                              double configurationCacheRereadIntervalSeconds);
    void recordSample(const ProcessResourceSample& sample);
    void updateConfiguration(const AppHealthConfiguration& configuration);
    void updateLatestMaxAge(const AppHealthConfiguration& configuration);
    void recordMonitorStopped();

    // `latestMaxAgeSeconds` replaces the store's own limit for this one call.
    AppHealthResourceSummary resourceSummary(const QDateTime& now,
                                             std::optional<double> latestMaxAgeSeconds = std::nullopt) const;

    double supportBundleLatestMaxAgeSeconds() const;

private:
    void setMaxAgeLocked(const AppHealthConfiguration& configuration);

    mutable std::mutex m_lock;
    std::optional<ProcessResourceSample> m_latestSample;
    std::optional<std::int64_t> m_highWaterResidentSizeBytes;
    std::optional<std::int64_t> m_highWaterPhysicalFootprintBytes;
    std::optional<AppHealthResourceSummary::Monitor::State> m_monitorState;
    std::optional<QDateTime> m_monitorStartedAt;
    std::optional<AppHealthConfiguration> m_configuration;
    std::optional<double> m_configurationCacheRereadIntervalSeconds;
    std::int64_t m_sampleAttemptCount = 0;
    std::int64_t m_successfulSampleCount = 0;
    std::int64_t m_failedSampleCount = 0;
    std::optional<QDateTime> m_lastSampleAttemptAt;
    double m_supportBundleLatestMaxAgeSeconds = 120;
};

} // namespace vorela
