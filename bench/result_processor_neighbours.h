#pragma once
// The result processor's neighbours that only absorb what it hands them, for its benchmarks.
#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Dictation/Results/running_application_name_resolving.h"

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

} // namespace bench
