// Remote flags: a typed lookup on the caller's (main) thread. Sticky flags answer from the
// service's own cache; other flags ask the client on its queue and wait for that answer.
#include "Analytics/growth_book_service.h"

#include <QJsonArray>
#include <benchmark/benchmark.h>

#include <memory>

using namespace vorela;

namespace {

// Answers every flag at once, as a client holding fetched features does.
class HeldFeaturesClient final : public Platform::FeatureFlagClient
{
public:
    QJsonValue featureValue(const QString& key, const QJsonValue& defaultValue) override
    {
        if (key == RemoteFeatures::sentryTracesSampleRate.key)
            return 0.25;
        if (key == RemoteFeatures::sentryLogDropPrefixes.key)
            return QJsonArray{"http.", "db."};
        if (key == RemoteFeatures::grammarPolishEnabled.key)
            return true;
        return defaultValue;
    }
    void setAttributes(const QJsonObject&) override {}
    void refresh() override {}
};

std::shared_ptr<GrowthBookService> makeService()
{
    GrowthBookServiceEnvironment environment;
    environment.clientFactory = [](Platform::FeatureFlagClientOptions) -> std::unique_ptr<Platform::FeatureFlagClient> {
        return std::make_unique<HeldFeaturesClient>();
    };
    environment.cacheFilePath = QStringLiteral("/nonexistent/features.json");
    auto reporter = std::make_shared<GrowthBookServiceTelemetryReporter>(
        [](const GrowthBookServiceTelemetryRecord&) {});
    return GrowthBookService::create(std::make_shared<AnonymousUserAttributesProvider>(), reporter, {}, environment);
}

void BM_StickyLookupDouble(benchmark::State& state)
{
    const auto service = makeService();
    const RemoteFeatures features(service);
    features.value(RemoteFeatures::sentryTracesSampleRate); // the first read fixes it
    for (auto _ : state)
        benchmark::DoNotOptimize(features.value(RemoteFeatures::sentryTracesSampleRate));
}
BENCHMARK(BM_StickyLookupDouble);

void BM_StickyLookupStringList(benchmark::State& state)
{
    const auto service = makeService();
    const RemoteFeatures features(service);
    features.value(RemoteFeatures::sentryLogDropPrefixes);
    for (auto _ : state)
        benchmark::DoNotOptimize(features.value(RemoteFeatures::sentryLogDropPrefixes));
}
BENCHMARK(BM_StickyLookupStringList);

// For comparison: a flag that is not sticky is resolved by the client on its queue each time.
void BM_QueuedLookupBool(benchmark::State& state)
{
    const auto service = makeService();
    const RemoteFeatures features(service);
    for (auto _ : state)
        benchmark::DoNotOptimize(features.value(RemoteFeatures::grammarPolishEnabled));
}
BENCHMARK(BM_QueuedLookupBool);

} // namespace
