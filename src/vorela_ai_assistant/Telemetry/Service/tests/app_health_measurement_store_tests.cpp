#include "Telemetry/Service/app_health_measurement_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vorela;

namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

QDateTime at(double seconds)
{
    return kStart.addMSecs(qint64(seconds * 1000));
}

ProcessResourceSample sample(double seconds, std::optional<std::int64_t> resident,
                             std::optional<std::int64_t> footprint = std::nullopt,
                             std::optional<ProcessCPUReading> cpu = std::nullopt)
{
    return ProcessResourceSample{at(seconds), resident, footprint, cpu};
}

QJsonObject json(const AppHealthResourceSummary& summary)
{
    return QJsonDocument::fromJson(summary.toJson()).object();
}

TEST(AppHealthMeasurementStore, BeforeStartThereIsNothingToReport)
{
    AppHealthMeasurementStore store;
    const auto summary = store.resourceSummary(kStart);
    EXPECT_FALSE(summary.hasMeasurements());
    const QJsonObject object = json(summary);
    EXPECT_EQ(object.keys(), (QStringList{"generated_at", "high_water", "schema_version"}));
    EXPECT_TRUE(object.value("high_water").toObject().isEmpty());
    EXPECT_EQ(object.value("generated_at").toString(), "2023-11-14T22:13:20Z");
}

TEST(AppHealthMeasurementStore, StartedMonitorWithoutSamplesHasZeroCounters)
{
    AppHealthMeasurementStore store;
    store.recordMonitorStarted(kStart, AppHealthConfiguration{true, 30, false, 600}, 3600);
    const auto summary = store.resourceSummary(at(5));
    EXPECT_TRUE(summary.hasMeasurements());
    const QJsonObject monitor = json(summary).value("monitor").toObject();
    EXPECT_EQ(monitor.value("state").toString(), "running");
    EXPECT_EQ(monitor.value("sample_attempt_count").toInt(-1), 0);
    EXPECT_EQ(monitor.value("sampler_interval_seconds").toDouble(), 30);
    EXPECT_EQ(monitor.value("configuration_cache_reread_interval_seconds").toDouble(), 3600);
    EXPECT_FALSE(monitor.contains("last_sample_attempt_at"));
}

TEST(AppHealthMeasurementStore, FailedSampleOnlyCountsAndHighWaterKeepsThePeak)
{
    AppHealthMeasurementStore store;
    store.recordMonitorStarted(kStart, AppHealthConfiguration{}, 3600);
    store.recordSample(sample(10, 300'000'000));
    store.recordSample(sample(20, 200'000'000, 50));
    store.recordSample(sample(30, std::nullopt));
    store.recordSample(sample(40, std::nullopt, std::nullopt, ProcessCPUReading{12.5, 8}));

    const auto summary = store.resourceSummary(at(40));
    ASSERT_TRUE(summary.monitor && summary.latest);
    EXPECT_EQ(summary.monitor->sampleAttemptCount, 4);
    EXPECT_EQ(summary.monitor->successfulSampleCount, 3);
    EXPECT_EQ(summary.monitor->failedSampleCount, 1);
    EXPECT_EQ(summary.monitor->lastSampleAttemptAt, at(40));
    EXPECT_EQ(summary.highWater.residentSizeBytes, 300'000'000);
    EXPECT_EQ(summary.highWater.physicalFootprintBytes, 50);
    EXPECT_EQ(summary.latest->capturedAt, at(40));
    EXPECT_FALSE(summary.latest->residentSizeBytes.has_value());
    EXPECT_EQ(summary.latest->cpuUsagePercent, 12.5);
    EXPECT_EQ(summary.latest->cpuSemantics, "process_total_percent_unnormalized_instantaneous");
    EXPECT_EQ(summary.latest->cpuCoreCount, 8);
}

TEST(AppHealthMeasurementStore, StalenessFollowsTheSamplerInterval)
{
    struct Case
    {
        double interval;
        double age;
        bool stale;
    };
    const Case cases[] = {
        {60, 120, false}, {60, 120.001, true}, {600, 900, false}, {600, 900.001, true}, {30, 119, false}};
    for (const Case& c : cases) {
        AppHealthMeasurementStore store;
        store.recordMonitorStarted(kStart, AppHealthConfiguration{true, c.interval, false, 600}, 3600);
        store.recordSample(sample(0, 1));
        const auto latest = store.resourceSummary(at(c.age)).latest;
        ASSERT_TRUE(latest.has_value());
        EXPECT_EQ(latest->isStale, c.stale) << c.interval << " " << c.age;
    }
}

TEST(AppHealthMeasurementStore, FutureSampleHasAgeZeroAndCallerLimitWins)
{
    AppHealthMeasurementStore store;
    store.recordSample(sample(100, 1));
    EXPECT_EQ(store.resourceSummary(at(50)).latest->ageMilliseconds, 0);
    EXPECT_TRUE(store.resourceSummary(at(102), 1.0).latest->isStale);
}

TEST(AppHealthMeasurementStore, StopWithoutStartLeavesNoMonitor)
{
    AppHealthMeasurementStore store;
    store.recordMonitorStopped();
    EXPECT_FALSE(store.resourceSummary(kStart).monitor.has_value());

    store.recordMonitorStarted(kStart, AppHealthConfiguration{}, -1);
    store.recordMonitorStopped();
    const auto monitor = store.resourceSummary(kStart).monitor;
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->state, AppHealthResourceSummary::Monitor::State::stopped);
    EXPECT_EQ(monitor->configurationCacheRereadIntervalSeconds, 0);
}

TEST(AppHealthResourceSummary, JsonRoundTripAndRequiredKeys)
{
    AppHealthMeasurementStore store;
    store.recordMonitorStarted(kStart, AppHealthConfiguration{true, 60, true, 600}, 3600);
    store.recordSample(sample(10, 300, 200, ProcessCPUReading{5, 4}));
    const auto summary = store.resourceSummary(at(20));

    const QByteArray text = summary.toJson();
    EXPECT_TRUE(text.contains("\n  \"high_water\""));
    EXPECT_TRUE(text.contains("\"age_ms\""));
    EXPECT_EQ(AppHealthResourceSummary::fromJson(text), summary);

    EXPECT_THROW(AppHealthResourceSummary::fromJson(R"({"schema_version": 1, "high_water": {}})"), fdn::DecodingError);
    EXPECT_THROW(AppHealthResourceSummary::fromJson(
                     R"({"schema_version": "1", "generated_at": "2023-11-14T22:13:20Z", "high_water": {}})"),
                 fdn::DecodingError);
    const auto minimal = AppHealthResourceSummary::fromJson(
        R"({"schema_version": 1, "generated_at": "2023-11-14T22:13:20Z", "high_water": {}, "extra": 1})");
    EXPECT_FALSE(minimal.hasMeasurements());
}

} // namespace
