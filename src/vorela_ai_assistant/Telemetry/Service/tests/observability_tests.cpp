#include "Telemetry/Service/observability.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vorela;

namespace {

// Keeps what the scope hands to the telemetry service.
class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override
    {
        spans.push_back(start);
        return nullptr;
    }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::vector<TelemetryEvent> events;
    std::vector<TelemetrySpanStart> spans;
};

const TelemetryAttributeKey kShared("shared");
const TelemetryAttributeKey kMessage("message");

class ObservabilityScopeTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    DefaultAppObservability observability{telemetry};
    const QUuid session = QUuid::createUuid();
    ObservabilityScope scope = observability.makeScope(
        TelemetryFeatureArea::stt, session,
        {{kShared, TelemetryValue("base")}, {kMessage, TelemetryValue("base message")}});
};

TEST_F(ObservabilityScopeTest, EmitStampsAreaSessionAndCallAttributesWin)
{
    const ObservabilityEventSpec spec{TelemetryEventName("stt.request.failed"), TelemetrySeverity::warning,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium};
    scope.emit(spec, {{kShared, TelemetryValue("call")}});
    scope.emit(spec);
    ASSERT_EQ(telemetry->events.size(), 2u);
    const TelemetryEvent& e = telemetry->events[0];
    EXPECT_EQ(e.name(), spec.name);
    EXPECT_EQ(e.severity(), TelemetrySeverity::warning);
    EXPECT_EQ(e.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(e.featureArea(), TelemetryFeatureArea::stt);
    EXPECT_EQ(e.sessionId(), session);
    EXPECT_EQ(e.attributes().at(kShared), TelemetryValue("call"));
    EXPECT_EQ(telemetry->events[1].attributes().at(kShared), TelemetryValue("base"));
}

TEST_F(ObservabilityScopeTest, LogIsALocalHighCardinalityEventWhoseMessageWins)
{
    scope.log("Support bundle requested", TelemetrySeverity::info, {{kMessage, TelemetryValue("other")}});
    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& e = telemetry->events[0];
    EXPECT_EQ(e.name().rawValue, "observability.log");
    EXPECT_EQ(e.routeHint(), TelemetryRoute::localDiagnostic);
    EXPECT_EQ(e.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(e.cardinality(), TelemetryCardinality::high);
    EXPECT_EQ(e.attributes().at(kMessage), TelemetryValue("Support bundle requested"));
}

TEST_F(ObservabilityScopeTest, LogErrorAddsTheErrorsTypeAndDescription)
{
    const std::runtime_error failure("pipeline stalled");
    scope.logError("Dictation pipeline error", &failure,
                   {{TelemetryAttributeKey("error.type"), TelemetryValue("mine")}});
    scope.logError("Dictation pipeline error");
    ASSERT_EQ(telemetry->events.size(), 2u);
    const auto& attributes = telemetry->events[0].attributes();
    EXPECT_EQ(telemetry->events[0].severity(), TelemetrySeverity::error);
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("error.type")), TelemetryValue("std::runtime_error"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("error.description")), TelemetryValue("pipeline stalled"));
    EXPECT_FALSE(telemetry->events[1].attributes().contains(TelemetryAttributeKey("error.type")));
}

TEST_F(ObservabilityScopeTest, SpansCarryAreaAndBaseAttributesButNoSession)
{
    scope.startSpan(TelemetryEventName("stt.session"), TelemetryRoute::localDiagnostic,
                    {{TelemetryAttributeKey("k"), TelemetryValue(1)}});
    ASSERT_EQ(telemetry->spans.size(), 1u);
    EXPECT_EQ(telemetry->spans[0].featureArea, TelemetryFeatureArea::stt);
    EXPECT_EQ(telemetry->spans[0].attributes.at(kShared), TelemetryValue("base"));
    EXPECT_EQ(telemetry->spans[0].attributes.at(TelemetryAttributeKey("k")), TelemetryValue(1));
}

} // namespace
