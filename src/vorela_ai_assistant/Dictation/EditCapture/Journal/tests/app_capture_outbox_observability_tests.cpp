#include "Dictation/EditCapture/Journal/app_capture_outbox_observability.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(AppCaptureOutboxObservability, EachStepIsALocalOperationalEventOfTheRowsSession)
{
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    AppCaptureOutboxObservability observability(std::make_shared<DefaultAppObservability>(telemetry));
    const QUuid session = QUuid::createUuid();
    const QString id = session.toString(QUuid::WithoutBraces);
    observability.recordQueued(id);
    observability.recordDelivered(id);
    observability.recordFailedOrRetry(id);
    observability.recordDeferredUserMismatch(id);
    observability.recordTerminalFailure(id, 422);
    observability.recordQueued(QStringLiteral("not-a-uuid"));

    struct Expected
    {
        const char* name;
        TelemetrySeverity severity;
    };
    const Expected expected[] = {
        {"dictation.capture_outbox.queued", TelemetrySeverity::info},
        {"dictation.capture_outbox.delivered", TelemetrySeverity::info},
        {"dictation.capture_outbox.failed_or_retry", TelemetrySeverity::warning},
        {"dictation.capture_outbox.deferred_user_mismatch", TelemetrySeverity::info},
        {"dictation.capture_outbox.terminal_failure", TelemetrySeverity::error},
    };
    ASSERT_EQ(telemetry->events.size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TelemetryEvent& event = telemetry->events[i];
        EXPECT_EQ(event.name().rawValue.toStdString(), expected[i].name);
        EXPECT_EQ(event.severity(), expected[i].severity) << expected[i].name;
        EXPECT_EQ(event.routeHint(), TelemetryRoute::localDiagnostic);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
        EXPECT_EQ(event.sessionId(), std::optional<QUuid>(session));
    }
    const TelemetryAttributes status{{TelemetryAttributeKey("http.status_code"), TelemetryValue(422)}};
    EXPECT_EQ(telemetry->events[4].attributes(), status);
    EXPECT_TRUE(telemetry->events[0].attributes().empty());
    EXPECT_FALSE(telemetry->events[5].sessionId().has_value());
}

} // namespace
} // namespace vorela
