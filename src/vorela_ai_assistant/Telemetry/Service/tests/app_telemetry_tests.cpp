#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;
using namespace std::chrono_literals;

namespace {

TelemetryEvent event(const char* name, TelemetrySeverity severity = TelemetrySeverity::info,
                     TelemetryRoute route = TelemetryRoute::localDiagnostic, TelemetryAttributes attributes = {})
{
    return TelemetryEvent(TelemetryEventName(name), severity, route, TelemetryPrivacyClass::none,
                          TelemetryCardinality::low, TelemetryFeatureArea::dictation, std::nullopt,
                          std::move(attributes));
}

RoutedRecord pair(int index)
{
    TelemetryRecord record;
    record.name = QString::number(index);
    return {TelemetryRoute::localDiagnostic, record};
}

std::vector<RoutedRecord> pairs(int from, int count)
{
    std::vector<RoutedRecord> list;
    for (int i = 0; i < count; ++i)
        list.push_back(pair(from + i));
    return list;
}

TEST(PendingRecordQueue, EagerFlushForTheFirstAppendAndOncePerDrainAtTheThreshold)
{
    PendingRecordQueue queue;
    EXPECT_TRUE(queue.append(pairs(0, 1)));
    EXPECT_FALSE(queue.append(pairs(1, 398)));
    EXPECT_TRUE(queue.append(pairs(399, 1)));
    EXPECT_FALSE(queue.append(pairs(400, 1)));
    EXPECT_EQ(queue.drain().size(), 401u);
    EXPECT_FALSE(queue.append(pairs(0, 399)));
    EXPECT_TRUE(queue.append(pairs(399, 1)));
}

TEST(PendingRecordQueue, KeepsTheNewestFiveHundred)
{
    PendingRecordQueue queue;
    queue.append(pairs(0, 500));
    queue.append(pairs(500, 1));
    const auto drained = queue.drain();
    ASSERT_EQ(drained.size(), 500u);
    EXPECT_EQ(drained.front().second.name, "1");
    EXPECT_EQ(drained.back().second.name, "500");
}

class AppTelemetryTest : public ::testing::Test
{
protected:
    AppTelemetryTest()
    {
        environment.appVersion = "1.2.3";
        environment.buildNumber = "45";
        environment.macosVersion = "12.0.0";
        environment.hardwareClass = "ThinkPad";
        telemetry = DefaultAppTelemetry::create(std::make_shared<DefaultTelemetryPolicyEngine>(), environment,
                                                {local, cloud, support}, sentry, fdn::mainExecutor(), clock);
    }
    ~AppTelemetryTest() override
    {
        telemetry.reset();
        fdn::testing::runUntilIdle();
    }

    CapturedLogs logs;
    fdn::FakeClock clock;
    AppEnvironmentContext environment;
    std::shared_ptr<RecordingSink> local = std::make_shared<RecordingSink>(TelemetryRoute::localDiagnostic);
    std::shared_ptr<RecordingSink> cloud = std::make_shared<RecordingSink>(TelemetryRoute::cloudSignal);
    std::shared_ptr<RecordingSink> support = std::make_shared<RecordingSink>(TelemetryRoute::supportBundleOnly);
    std::shared_ptr<FakeSentryService> sentry = std::make_shared<FakeSentryService>();
    std::shared_ptr<DefaultAppTelemetry> telemetry;
};

TEST_F(AppTelemetryTest, FirstRecordFlushesEagerlyLaterOnesWaitUnlessError)
{
    telemetry->track(event("a.first"));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(local->recordCount(), 1u);
    EXPECT_EQ(local->reasons, std::vector{TelemetryFlushReason::eager});

    telemetry->track(event("a.second"));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(local->recordCount(), 1u);
    EXPECT_EQ(telemetry->pendingCount(), 1u);

    telemetry->track(event("a.failed", TelemetrySeverity::error));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(local->recordCount(), 3u);
    EXPECT_EQ(local->batches.back().size(), 2);
}

TEST_F(AppTelemetryTest, DroppedRecordsAreNeitherLoggedNorQueued)
{
    telemetry->track(event("a.dropped", TelemetrySeverity::fatal, TelemetryRoute::drop));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(telemetry->pendingCount(), 0u);
    EXPECT_EQ(local->recordCount() + cloud->recordCount(), 0u);
    EXPECT_TRUE(logs.withLabelPrefix("com.vorela.ai-assistant.telemetry.dictation").empty());
}

TEST_F(AppTelemetryTest, EmptyFlushCallsNoSink)
{
    fdn::testing::runTask(telemetry->flush(TelemetryFlushReason::manual));
    EXPECT_TRUE(local->reasons.empty());
    EXPECT_TRUE(cloud->reasons.empty());
}

TEST_F(AppTelemetryTest, EnvironmentFillsOnlyMissingAttributes)
{
    telemetry->track(event("a.first", TelemetrySeverity::info, TelemetryRoute::localDiagnostic,
                           {{TelemetryAttributeKey("app_version"), TelemetryValue("caller")}}));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(local->recordCount(), 1u);
    const auto& attributes = local->batches[0][0].attributes;
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("app_version")), TelemetryValue("caller"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("build")), TelemetryValue("45"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("os_version")), TelemetryValue("12.0.0"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("hardware_class")), TelemetryValue("ThinkPad"));
}

TEST_F(AppTelemetryTest, CloudRecordsReachBothRoutesAndTheLogMirrorsEachPair)
{
    telemetry->track(event("dictation.failed", TelemetrySeverity::warning, TelemetryRoute::cloudSignal));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(cloud->recordCount(), 1u);
    EXPECT_EQ(local->recordCount(), 1u);
    const auto lines = logs.withLabelPrefix("com.vorela.ai-assistant.telemetry.dictation");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].message.startsWith("[cloudSignal] dictation.failed privacy=none "));
    EXPECT_TRUE(lines[1].message.startsWith("[localDiagnostic] dictation.failed privacy=none "));
    EXPECT_EQ(lines[0].level, fdn::LogLevel::warning);
}

TEST_F(AppTelemetryTest, TrackAsyncDeliversQueuedAndOwnRecordInOneFlush)
{
    telemetry->track(event("a.first"));
    fdn::testing::runUntilIdle();
    telemetry->track(event("a.queued"));
    fdn::testing::runTask(telemetry->trackAsync(event("app.will_terminate"), TelemetryFlushReason::appWillTerminate));
    ASSERT_EQ(local->batches.size(), 2u);
    ASSERT_EQ(local->batches[1].size(), 2);
    EXPECT_EQ(local->batches[1][0].name, "a.queued");
    EXPECT_EQ(local->batches[1][1].name, "app.will_terminate");
    EXPECT_EQ(local->reasons.back(), TelemetryFlushReason::appWillTerminate);
}

TEST_F(AppTelemetryTest, PeriodicFlushEveryFiveSecondsWithOneLoop)
{
    telemetry->track(event("a.first"));
    fdn::testing::runUntilIdle();
    telemetry->startPeriodicFlush();
    telemetry->startPeriodicFlush();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(clock.sleeperCount(), 1u);

    telemetry->track(event("a.second"));
    clock.advance(4s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(local->recordCount(), 1u);
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(local->recordCount(), 2u);
    EXPECT_EQ(local->reasons.back(), TelemetryFlushReason::periodic);
}

TEST_F(AppTelemetryTest, ShutdownAwaitsTheLastFlushesAndLeavesNothingScheduled)
{
    telemetry->startPeriodicFlush();
    fdn::testing::runUntilIdle();
    ASSERT_EQ(clock.sleeperCount(), 1u);
    // Asks for an eager flush that has not run yet.
    telemetry->track(event("a.first"));

    fdn::testing::runTask(telemetry->shutdown(), {std::chrono::milliseconds(5000), false});
    EXPECT_EQ(local->recordCount(), 1u);
    EXPECT_EQ(clock.sleeperCount(), 0u);

    // No flush comes on its own any more, eager or periodic; asked for, it still delivers.
    telemetry->track(event("a.failed", TelemetrySeverity::error));
    telemetry->startPeriodicFlush();
    clock.advance(10s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(local->recordCount(), 1u);
    fdn::testing::runTask(telemetry->flush(TelemetryFlushReason::manual));
    EXPECT_EQ(local->recordCount(), 2u);
}

TEST_F(AppTelemetryTest, MetricIsAnInfoCloudRecordOfItsDimensions)
{
    telemetry->recordMetric(TelemetryMetric{TelemetryMetricName("app.launch.count"),
                                            TelemetryFeatureArea::app,
                                            {{TelemetryAttributeKey("launch.kind"), TelemetryValue("cold")}}});
    fdn::testing::runUntilIdle();
    ASSERT_EQ(cloud->recordCount(), 1u);
    const TelemetryRecord& metric = cloud->batches[0][0];
    EXPECT_EQ(metric.kind, TelemetryRecord::Kind::metric);
    EXPECT_EQ(metric.severity, TelemetrySeverity::info);
    EXPECT_EQ(metric.timestamp, clock.wallNow());
    EXPECT_EQ(metric.attributes.at(TelemetryAttributeKey("launch.kind")), TelemetryValue("cold"));
}

// ---- spans ----

TEST_F(AppTelemetryTest, SpanMirrorsOnlyAllowedAttributesAndReplaysAnEarlyFinish)
{
    auto span = telemetry->startSpan(
        TelemetrySpanStart{TelemetryEventName("dictation.session"),
                           TelemetryFeatureArea::dictation,
                           TelemetryRoute::localDiagnostic,
                           {{TelemetryAttributeKey("dictation.mode"), TelemetryValue("hold")},
                            {TelemetryAttributeKey("secret.text"), TelemetryValue("x")}}});
    // Everything before the exporter has answered is queued.
    span->recordMeasurement("memory.rss", 12.5, TelemetryRemoteSpanMeasurement::Unit::megabyte);
    span->setAttribute(TelemetryAttributeKey("dictation.mode"), TelemetryValue("handsFree"));
    span->end(TelemetrySpanOutcome::failure, {{TelemetryAttributeKey("dictation.outcome"), TelemetryValue("error")}});
    span->end(TelemetrySpanOutcome::success);
    fdn::testing::runUntilIdle();

    ASSERT_EQ(sentry->remoteStarts.size(), 1u);
    EXPECT_EQ(sentry->remoteStarts[0].second, (TelemetryRemoteAttributes{{"dictation.mode", TelemetryValue("hold")}}));
    const auto& calls = sentry->spans[0]->calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "measurement");
    EXPECT_EQ(calls[1].what, "finish");
    EXPECT_EQ(calls[1].key, "failure");
    EXPECT_EQ(calls[1].attributes.at("dictation.mode"), TelemetryValue("handsFree"));
    EXPECT_EQ(calls[1].attributes.at("span.outcome"), TelemetryValue("failure"));
    EXPECT_FALSE(calls[1].attributes.contains("secret.text"));

    // Start, then two end records; the failure was an error and flushed eagerly.
    ASSERT_EQ(local->recordCount(), 3u);
    std::vector<TelemetryRecord> all;
    for (const auto& batch : local->batches)
        all.insert(all.end(), batch.begin(), batch.end());
    EXPECT_EQ(all[0].name, "dictation.session.start");
    EXPECT_EQ(all[1].name, "dictation.session.end");
    EXPECT_EQ(all[1].severity, TelemetrySeverity::error);
    EXPECT_EQ(all[1].attributes.at(TelemetryAttributeKey("secret.text")), TelemetryValue("x"));
    EXPECT_EQ(all[2].attributes.at(TelemetryAttributeKey("span.outcome")), TelemetryValue("success"));
}

TEST_F(AppTelemetryTest, SpanDurationAndUnmirroredNames)
{
    auto launch = telemetry->startSpan(TelemetrySpanStart{
        TelemetryEventName("app.launch"), TelemetryFeatureArea::app, TelemetryRoute::localDiagnostic, {}});
    auto other = telemetry->startSpan(TelemetrySpanStart{
        TelemetryEventName("other.thing"), TelemetryFeatureArea::app, TelemetryRoute::localDiagnostic, {}});
    fdn::testing::runUntilIdle();
    // "app.launch" always mirrors: the environment's "app_version" is an allowed key.
    ASSERT_EQ(sentry->remoteStarts.size(), 1u);
    EXPECT_EQ(sentry->remoteStarts[0].first, "app.launch");

    clock.advance(1500ms);
    other->end(TelemetrySpanOutcome::timeout);
    fdn::testing::runTask(telemetry->flush(TelemetryFlushReason::manual));
    const TelemetryRecord& end = local->batches.back().back();
    EXPECT_EQ(end.name, "other.thing.end");
    EXPECT_EQ(end.attributes.at(TelemetryAttributeKey("span.duration_ms")), TelemetryValue(1500.0));
    EXPECT_EQ(end.attributes.at(TelemetryAttributeKey("span.outcome")), TelemetryValue("timeout"));
    launch->end(TelemetrySpanOutcome::success);
}

} // namespace
