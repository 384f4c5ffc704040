#include "Telemetry/Service/app_health_monitor.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;

namespace {

// The configuration a test sets; every stream starts with it and gets each later push.
class ScriptedConfigurationSource final : public AppHealthConfigurationSourcing
{
public:
    explicit ScriptedConfigurationSource(AppHealthConfiguration initial) : m_initial(initial), m_current(initial) {}
    AppHealthConfiguration initialConfiguration() const override { return m_initial; }
    double cacheRereadIntervalSeconds() const override { return 3600; }
    fdn::AsyncStream<AppHealthConfiguration> configurationUpdates() override
    {
        ++streams;
        auto [stream, continuation] = fdn::makeStream<AppHealthConfiguration>(fdn::Buffering::newest(1));
        continuation.yield(m_current);
        continuation.onTermination([this](fdn::Termination) { ++terminated; });
        m_continuation = continuation;
        return std::move(stream);
    }
    void push(AppHealthConfiguration configuration)
    {
        m_current = configuration;
        m_continuation.yield(configuration);
    }
    int streams = 0;
    int terminated = 0;

private:
    AppHealthConfiguration m_initial;
    AppHealthConfiguration m_current;
    fdn::StreamContinuation<AppHealthConfiguration> m_continuation;
};

class ScriptedSampler final : public ProcessResourceSampling
{
public:
    ProcessResourceSample sample(const QDateTime& capturedAt) override
    {
        ProcessResourceSample s = next;
        s.capturedAt = capturedAt;
        ++count;
        return s;
    }
    ProcessResourceSample next{QDateTime(), 100'000'000, 50'000'000, ProcessCPUReading{20.0, 8}};
    int count = 0;
};

struct SpanRecord
{
    TelemetrySpanStart start;
    std::vector<std::pair<QString, double>> measurements;
    TelemetryAttributes setAttributes;
    TelemetryAttributes endAttributes;
    bool ended = false;
};

class RecordingSpan final : public TelemetrySpanHandle
{
public:
    explicit RecordingSpan(SpanRecord& record) : m_record(record) {}
    void setAttribute(const TelemetryAttributeKey& key, const TelemetryValue& value) override
    {
        m_record.setAttributes[key] = value;
    }
    void recordMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit) override
    {
        m_record.measurements.emplace_back(name, value);
    }
    void end(TelemetrySpanOutcome, const TelemetryAttributes& attributes) override
    {
        m_record.endAttributes = attributes;
        m_record.ended = true;
    }

private:
    SpanRecord& m_record;
};

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event.name().rawValue); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override
    {
        spans.push_back(std::make_unique<SpanRecord>(SpanRecord{start, {}, {}, {}, false}));
        return std::make_shared<RecordingSpan>(*spans.back());
    }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::vector<QString> events;
    std::vector<std::unique_ptr<SpanRecord>> spans;
};

qint64 windowCount(const SpanRecord& span)
{
    return *span.start.attributes.at(TelemetryAttributeKey("resource.window_sample_count")).integer();
}

class AppHealthMonitorTest : public ::testing::Test
{
protected:
    void makeMonitor(AppHealthConfiguration configuration)
    {
        source = std::make_shared<ScriptedConfigurationSource>(configuration);
        AppHealthMonitor::Environment environment;
        environment.sleep = [this](fdn::Duration d, std::stop_token token) { return clock.sleep(d, std::move(token)); };
        environment.now = [this] { return clock.wallNow(); };
        environment.uptime = [this] { return std::chrono::duration<double>(clock.uptimeNow().sinceOrigin).count(); };
        environment.processStartTime = clock.wallNow().addSecs(-100);
        environment.executor = &fdn::mainExecutor();
        monitor = AppHealthMonitor::create(source, sampler, store, telemetry, environment);
    }
    void advance(std::chrono::seconds duration)
    {
        fdn::testing::runUntilIdle();
        for (auto s = 0s; s < duration; s += 1s) {
            clock.advance(1s);
            fdn::testing::runUntilIdle();
        }
    }
    ~AppHealthMonitorTest() override
    {
        if (monitor)
            monitor->stop();
        fdn::testing::runUntilIdle();
    }

    fdn::FakeClock clock{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    std::shared_ptr<ScriptedConfigurationSource> source;
    std::shared_ptr<ScriptedSampler> sampler = std::make_shared<ScriptedSampler>();
    std::shared_ptr<AppHealthMeasurementStore> store = std::make_shared<AppHealthMeasurementStore>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<AppHealthMonitor> monitor;
};

TEST_F(AppHealthMonitorTest, StartsOnceAndSamplesNothingWhileDisabled)
{
    makeMonitor(AppHealthConfiguration{});
    monitor->start();
    monitor->start();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(telemetry->events, std::vector<QString>{"app.health.monitor.started"});
    EXPECT_EQ(source->streams, 1);

    advance(15s + 120s);
    EXPECT_EQ(sampler->count, 0);
    const auto monitorSummary = store->resourceSummary(clock.wallNow()).monitor;
    ASSERT_TRUE(monitorSummary.has_value());
    EXPECT_EQ(monitorSummary->state, AppHealthResourceSummary::Monitor::State::running);
    EXPECT_EQ(monitorSummary->sampleAttemptCount, 0);
    EXPECT_EQ(clock.sleeperCount(), 1u);
}

TEST(AppHealthMonitorThread, ItsOwnThreadStartsWithItsLoopsAndEndsWithTheMonitor)
{
    const QString name = QStringLiteral("com.vorela.AppH");
    const int before = fdn::testing::threadsNamed(name);
    auto source = std::make_shared<ScriptedConfigurationSource>(AppHealthConfiguration{});
    auto monitor = AppHealthMonitor::create(source, std::make_shared<ScriptedSampler>(),
                                            std::make_shared<AppHealthMeasurementStore>(),
                                            std::make_shared<RecordingTelemetry>());
    EXPECT_EQ(fdn::testing::threadsNamed(name), before) << "made, not started: no thread";
    monitor->start();
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return fdn::testing::threadsNamed(name) == before + 1; }, 5s))
        << "started with its loops";
    monitor->stop();
    monitor.reset();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return fdn::testing::threadsNamed(name) == before; }, 5s));
}

TEST_F(AppHealthMonitorTest, OnlyChangedConfigurationsAreAnnounced)
{
    makeMonitor(AppHealthConfiguration{});
    monitor->start();
    fdn::testing::runUntilIdle();
    source->push(AppHealthConfiguration{});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(telemetry->events.size(), 1u);

    source->push(AppHealthConfiguration{true, 30, false, 600});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(telemetry->events.back(), "app.health.configuration.updated");
    EXPECT_EQ(monitor->currentConfiguration(), (AppHealthConfiguration{true, 30, false, 600}));
    EXPECT_EQ(store->resourceSummary(clock.wallNow()).monitor->samplerIntervalSeconds, 30);
}

TEST_F(AppHealthMonitorTest, FirstSpanAtOnceThenOnePerSpanInterval)
{
    makeMonitor(AppHealthConfiguration{true, 30, true, 300});
    monitor->start();
    fdn::testing::runUntilIdle();
    advance(14s);
    EXPECT_EQ(sampler->count, 0);
    advance(1s);
    EXPECT_EQ(sampler->count, 1);
    ASSERT_EQ(telemetry->spans.size(), 1u);
    const SpanRecord& first = *telemetry->spans[0];
    EXPECT_EQ(first.start.name.rawValue, "app.health");
    EXPECT_EQ(first.start.featureArea, TelemetryFeatureArea::performance);
    EXPECT_EQ(windowCount(first), 1);
    EXPECT_EQ(first.start.attributes.at(TelemetryAttributeKey("resource.process_uptime_s")), TelemetryValue(115.0));
    EXPECT_EQ(first.measurements.front(), (std::pair<QString, double>{"memory.rss", 100.0}));
    EXPECT_EQ(first.setAttributes.at(TelemetryAttributeKey("resource.cpu_core_count")), TelemetryValue(8));
    EXPECT_TRUE(first.ended);

    advance(300s);
    ASSERT_EQ(telemetry->spans.size(), 2u);
    EXPECT_EQ(windowCount(*telemetry->spans[1]), 10);
}

TEST_F(AppHealthMonitorTest, SpansOffAndOnStartsANewRunWithAnImmediateSpan)
{
    makeMonitor(AppHealthConfiguration{true, 30, true, 3600});
    monitor->start();
    advance(15s);
    ASSERT_EQ(telemetry->spans.size(), 1u);
    source->push(AppHealthConfiguration{true, 30, false, 3600});
    advance(30s);
    source->push(AppHealthConfiguration{true, 30, true, 3600});
    advance(30s);
    EXPECT_EQ(telemetry->spans.size(), 2u);
}

TEST_F(AppHealthMonitorTest, CpuLessWindowsHaveNoCpuFiguresAndEmptySamplesWait)
{
    sampler->next = ProcessResourceSample{QDateTime(), std::nullopt, std::nullopt, std::nullopt};
    makeMonitor(AppHealthConfiguration{true, 30, true, 300});
    monitor->start();
    advance(15s);
    EXPECT_TRUE(telemetry->spans.empty());
    EXPECT_EQ(store->resourceSummary(clock.wallNow()).monitor->failedSampleCount, 1);

    sampler->next = ProcessResourceSample{QDateTime(), 5'000'000, std::nullopt, std::nullopt};
    advance(30s);
    ASSERT_EQ(telemetry->spans.size(), 1u);
    const SpanRecord& span = *telemetry->spans[0];
    for (const auto& [name, value] : span.measurements)
        EXPECT_FALSE(name.startsWith("cpu.")) << name.toStdString();
    EXPECT_FALSE(span.setAttributes.contains(TelemetryAttributeKey("resource.cpu_semantics")));
}

TEST_F(AppHealthMonitorTest, StopEndsSamplingAndTheStreamForGood)
{
    makeMonitor(AppHealthConfiguration{true, 30, false, 600});
    monitor->start();
    advance(15s);
    EXPECT_EQ(sampler->count, 1);
    monitor->stop();
    advance(120s);
    EXPECT_EQ(sampler->count, 1);
    EXPECT_EQ(source->terminated, 1);
    EXPECT_EQ(store->resourceSummary(clock.wallNow()).monitor->state,
              AppHealthResourceSummary::Monitor::State::stopped);

    monitor->start();
    advance(60s);
    EXPECT_EQ(sampler->count, 1);
    EXPECT_EQ(telemetry->events.size(), 1u);
}

TEST_F(AppHealthMonitorTest, ShutdownWaitsUntilBothLoopsHaveEnded)
{
    makeMonitor(AppHealthConfiguration{true, 30, false, 600});
    monitor->start();
    advance(15s);
    EXPECT_EQ(sampler->count, 1);
    EXPECT_EQ(clock.sleeperCount(), 1u);

    fdn::testing::runTask(monitor->shutdown(), {std::chrono::milliseconds(5000), false});
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_EQ(source->terminated, 1);
    EXPECT_EQ(store->resourceSummary(clock.wallNow()).monitor->state,
              AppHealthResourceSummary::Monitor::State::stopped);
    advance(60s);
    EXPECT_EQ(sampler->count, 1);
}

} // namespace
