#pragma once
// The result processor's neighbours that only absorb what it hands them, for its benchmarks.
#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Dictation/Contracts/Results/dictation_stats_tracking.h"
#include "Dictation/Contracts/Results/running_application_name_resolving.h"
#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Results/Processor/dictation_result_processor.h"
#include "PerceivedLatency/latency_tracker.h"

#include "discarding_telemetry.h"

#include <benchmark/benchmark.h>

namespace bench {

class CountingAnalyticsBackend final : public vorela::AnalyticsBackend
{
public:
    QString anonymousId() const override { return QStringLiteral("bench"); }
    void track(const QString& name, const vorela::AnalyticsProperties& properties) override
    {
        benchmark::DoNotOptimize(name.size() + properties.size());
    }
    void identify(const QString&, const vorela::AnalyticsTraits&) override {}
    void setTraits(const vorela::AnalyticsTraits&) override {}
    void reset() override {}
    QCoro::Task<void> flush() override { co_return; }
};

class FixedName final : public vorela::RunningApplicationNameResolving
{
public:
    explicit FixedName(QString name) : m_name(std::move(name)) {}
    std::optional<QString> localizedName(const QString&, const QString&) override { return m_name; }

private:
    QString m_name;
};

class DiscardingActivation final : public vorela::ActivationTracking
{
public:
    void record(const vorela::ActivationSignal&) override {}
};

// The processor's services over the real event tracker, analytics facade and telemetry, all
// discarding what they send; `latency` must outlive the processor.
inline vorela::DictationResultProcessorServices processorServices(std::shared_ptr<vorela::DictationStatsTracking> stats,
                                                                  const QString& applicationName,
                                                                  vorela::readaloud::LatencyTrackerCore& latency)
{
    auto analytics = std::make_shared<vorela::AnalyticsService>();
    analytics->setBackend(std::make_shared<CountingAnalyticsBackend>(), QStringLiteral("1.0"),
                          QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("bench"));
    vorela::DictationEventTracker::Services trackerServices;
    trackerServices.analyticsService = analytics;
    trackerServices.telemetry = discardingTelemetry();

    vorela::DictationResultProcessorServices services;
    services.statsTracker = std::move(stats);
    services.eventTracker = std::make_shared<vorela::DictationEventTracker>(std::move(trackerServices));
    services.activationTracker = std::make_shared<DiscardingActivation>();
    services.applicationNames = std::make_shared<FixedName>(applicationName);
    services.latencyTracker = &latency;
    services.secureInputOverlappedSession = [] { return false; };
    return services;
}

} // namespace bench
