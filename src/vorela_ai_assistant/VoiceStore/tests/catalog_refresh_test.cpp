#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"
#include "VoiceStore/voice_catalog_observability.h"

#include "Foundation/testing/run.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorela::voices {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using fdn::testing::runUntilIdle;
using Outcome = vms::VMSStore::RefreshOutcome;

// Each report as one line of text.
class RecordingObservability final : public VoiceCatalogObservability
{
public:
    QStringList reports;

    void recordRefreshRequested() override { reports.append(QStringLiteral("requested")); }
    void recordRefreshSkipped(const QString& reason) override { reports.append(QStringLiteral("skipped ") + reason); }
    void recordRefreshSucceeded(bool changed, qint64 changedScopes, qint64 voiceCountDelta, qint64 durationMs) override
    {
        reports.append(QStringLiteral("succeeded %1 %2 %3 %4")
                           .arg(changed ? QStringLiteral("changed") : QStringLiteral("same"))
                           .arg(changedScopes)
                           .arg(voiceCountDelta)
                           .arg(durationMs));
    }
    void recordRefreshFailed(const QString& errorType, qint64 durationMs) override
    {
        reports.append(QStringLiteral("failed %1 %2").arg(errorType).arg(durationMs));
    }
};

class CatalogRefreshTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<FakeCatalogueStore> catalogue = std::make_shared<FakeCatalogueStore>();
    std::shared_ptr<RecordingObservability> registered = std::make_shared<RecordingObservability>();
    std::shared_ptr<UniversalVoiceStore> store;

    void SetUp() override
    {
        catalogue->finishInitializing();
        UniversalVoiceStoreSetup setup;
        setup.makeCatalogueStore = [c = catalogue](std::shared_ptr<VMSNetworking::TokenProviding>) { return c; };
        setup.systemVoices = std::make_shared<FakeSystemVoices>();
        setup.freeVoicesBackground = [](std::function<void()> job) { job(); };
        setup.clock = &clock;
        setup.resolveObservability = [r = registered] { return r; };
        store = UniversalVoiceStore::create(std::move(setup));
        runUntilIdle();
    }
};

TEST_F(CatalogRefreshTest, EachOutcomeIsReportedAfterTheRequest)
{
    struct Case
    {
        Outcome outcome;
        const char* report;
    };
    const Case cases[] = {
        {Outcome{Outcome::Case::updated, 2, -3, {}}, "succeeded changed 2 -3 0"},
        {Outcome::of(Outcome::Case::unchanged), "succeeded same 0 0 0"},
        {Outcome{Outcome::Case::failed, 0, 0, QStringLiteral("IncompleteScopeResponse")},
         "failed IncompleteScopeResponse 0"},
        {Outcome::of(Outcome::Case::skippedStartupSync), "skipped startup_in_flight"},
        {Outcome::of(Outcome::Case::skippedFresh), "skipped fresh"},
        {Outcome::of(Outcome::Case::skippedBackoff), "skipped backoff"},
        {Outcome::of(Outcome::Case::joinedInFlight), "skipped in_flight"},
    };
    for (const Case& c : cases) {
        auto given = std::make_shared<RecordingObservability>();
        catalogue->refreshOutcome = c.outcome;
        store->refreshCatalog(given);
        runUntilIdle();
        EXPECT_EQ(given->reports, (QStringList{QStringLiteral("requested"), QString::fromLatin1(c.report)}));
    }
    EXPECT_EQ(catalogue->refreshIntervals, std::vector<double>(std::size(cases), 600));
    EXPECT_TRUE(registered->reports.isEmpty());
}

TEST_F(CatalogRefreshTest, WithoutAServiceTheRegisteredOneReportsAndDurationsRoundToWholeMilliseconds)
{
    for (auto step : {1400us, 2600us, 2500us}) {
        catalogue->duringRefresh = [this, step] { clock.advance(step); };
        store->refreshCatalog();
        runUntilIdle();
    }
    EXPECT_EQ(registered->reports,
              (QStringList{QStringLiteral("requested"), QStringLiteral("succeeded same 0 0 1"),
                           QStringLiteral("requested"), QStringLiteral("succeeded same 0 0 3"),
                           QStringLiteral("requested"), QStringLiteral("succeeded same 0 0 3")}));
}

TEST_F(CatalogRefreshTest, AStoreGoneBeforeTheTaskRunsReportsNothing)
{
    store->refreshCatalog();
    store.reset();
    runUntilIdle();
    EXPECT_TRUE(registered->reports.isEmpty());
    EXPECT_TRUE(catalogue->refreshIntervals.empty());
}

TEST(VoiceCatalogObservabilityTest, EachReportIsOneOperationalEventOfTheReadAloudArea)
{
    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    AppVoiceCatalogObservabilityService service(std::make_shared<DefaultAppObservability>(telemetry));
    service.recordRefreshRequested();
    service.recordRefreshSkipped(QStringLiteral("fresh"));
    service.recordRefreshSucceeded(false, 0, -4, 12);
    service.recordRefreshFailed(QStringLiteral("URLError"), 7);

    const auto key = [](const char* name) { return TelemetryAttributeKey(QString::fromLatin1(name)); };
    struct Expected
    {
        const char* name;
        TelemetrySeverity severity;
        TelemetryRoute route;
        TelemetryAttributes attributes;
    };
    const Expected expected[] = {
        {"voice_catalog.refresh.requested", TelemetrySeverity::debug, TelemetryRoute::localDiagnostic, {}},
        {"voice_catalog.refresh.skipped",
         TelemetrySeverity::debug,
         TelemetryRoute::localDiagnostic,
         {{key("voice_catalog.skip_reason"), TelemetryValue(QStringLiteral("fresh"))}}},
        {"voice_catalog.refresh.succeeded",
         TelemetrySeverity::info,
         TelemetryRoute::cloudSignal,
         {{key("voice_catalog.changed"), TelemetryValue(false)},
          {key("voice_catalog.changed_scopes"), TelemetryValue(0)},
          {key("voice_catalog.voice_count_delta"), TelemetryValue(-4)},
          {key("duration_ms"), TelemetryValue(12)}}},
        {"voice_catalog.refresh.failed",
         TelemetrySeverity::warning,
         TelemetryRoute::cloudSignal,
         {{key("error.type"), TelemetryValue(QStringLiteral("URLError"))}, {key("duration_ms"), TelemetryValue(7)}}},
    };
    ASSERT_EQ(telemetry->events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TelemetryEvent& event = telemetry->events[i];
        EXPECT_EQ(event.name().rawValue.toStdString(), expected[i].name);
        EXPECT_EQ(event.severity(), expected[i].severity);
        EXPECT_EQ(event.routeHint(), expected[i].route);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::tts);
        EXPECT_EQ(event.sessionId(), std::nullopt);
        EXPECT_TRUE(event.attributes() == expected[i].attributes) << expected[i].name;
    }
}

} // namespace
} // namespace vorela::voices
