#pragma once

// Watches the application's own memory and CPU: samples at the remotely configured interval,
// records every sample for support bundles, and, when asked to, sends a resource span at most
// once per span interval with the current sample and the peaks since the previous span.

#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "Telemetry/Service/app_health_configuration.h"
#include "Telemetry/Service/app_health_measurement_store.h"
#include "Telemetry/Service/app_telemetry.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

class AppHealthMonitor final : public std::enable_shared_from_this<AppHealthMonitor>
{
    struct Passkey
    {
    };

public:
    struct Environment
    {
        HealthSleep sleep = defaultHealthSleep();
        std::function<QDateTime()> now;
        // Seconds on a clock that stops while the system sleeps.
        std::function<double()> uptime;
        std::optional<QDateTime> processStartTime;
        // Where both loops run; none gives the monitor a thread of its own.
        fdn::Executor* executor = nullptr;
        // Or a queue of a thread shared with other short-job queues, kept while the monitor lives.
        std::shared_ptr<fdn::Executor> sharedQueue;
    };
    // The system's clocks, this process's start time, a thread of its own.
    static Environment systemEnvironment();

    static std::shared_ptr<AppHealthMonitor> create(std::shared_ptr<AppHealthConfigurationSourcing> configurationSource,
                                                    std::shared_ptr<ProcessResourceSampling> sampler,
                                                    std::shared_ptr<AppHealthMeasurementStore> store,
                                                    std::shared_ptr<AppTelemetry> telemetry,
                                                    Environment environment = systemEnvironment());

    AppHealthMonitor(Passkey, std::shared_ptr<AppHealthConfigurationSourcing> configurationSource,
                     std::shared_ptr<ProcessResourceSampling> sampler, std::shared_ptr<AppHealthMeasurementStore> store,
                     std::shared_ptr<AppTelemetry> telemetry, Environment environment);
    ~AppHealthMonitor();

    // Main thread. Only the first call starts; a stopped monitor stays stopped.
    void start();
    // Any thread.
    void stop();
    // As stop(), then waits for both loops to end (a sample or span in progress completes).
    // Continues on the caller's executor.
    QCoro::Task<void> shutdown();

    AppHealthConfiguration currentConfiguration() const;
    static constexpr double configurationCacheRereadIntervalSeconds = 3600;
    static constexpr double firstSampleDelaySeconds = 15;

private:
    struct UptimeBaseline
    {
        double processAgeSeconds = 0;
        double systemUptimeSeconds = 0;
    };
    struct SpanWindow
    {
        int sampleCount = 0;
        std::optional<std::int64_t> peakResidentSizeBytes;
        std::optional<std::int64_t> peakPhysicalFootprintBytes;
        std::optional<ProcessCPUReading> peakCPU;
        bool spanPending = true;
        double lastSpanUptime = 0;
    };

    // Cancels both loops and returns them.
    std::vector<fdn::AnyTask> endLoops();
    QCoro::Task<void> configurationLoop(fdn::AsyncStream<AppHealthConfiguration> stream, std::stop_token token);
    QCoro::Task<void> samplingLoop(std::stop_token token);
    QCoro::Task<void> nap(double duration, std::stop_token token);
    void addToWindow(SpanWindow& window, const ProcessResourceSample& sample,
                     const AppHealthConfiguration& configuration);
    void sendResourceSpan(const ProcessResourceSample& sample, const SpanWindow& window);
    void sendConfigurationEvent(const char* name, const AppHealthConfiguration& configuration);

    const std::shared_ptr<AppHealthConfigurationSourcing> m_configurationSource;
    const std::shared_ptr<ProcessResourceSampling> m_sampler;
    const std::shared_ptr<AppHealthMeasurementStore> m_store;
    const std::shared_ptr<AppTelemetry> m_telemetry;
    Environment m_environment;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    fdn::Executor* m_executor = nullptr;
    std::optional<UptimeBaseline> m_processUptimeBaseline;

    mutable std::mutex m_lock;
    AppHealthConfiguration m_currentConfiguration;
    fdn::AnyTask m_configurationTask;
    fdn::AnyTask m_samplingTask;
    bool m_didStart = false;
};

} // namespace vorela
