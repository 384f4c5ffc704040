// Every capture step becomes one local diagnostic record of the dictation area, named after the
// step, with the caller's attributes and never a caller's "message".
#include "Dictation/EditCapture/Observability/dictation_edit_capture_observability.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct Fixture
{
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    AppDictationEditCaptureObservabilityService service{std::make_shared<DefaultAppObservability>(telemetry)};
};

TelemetryValue attribute(const TelemetryEvent& event, const char* key)
{
    const auto found = event.attributes().find(TelemetryAttributeKey(QString::fromLatin1(key)));
    return found == event.attributes().end() ? TelemetryValue(QStringLiteral("<absent>")) : found->second;
}

TEST(DictationEditCaptureObservability, EachKindIsOneLocalDiagnosticRecordNamedAfterItsStep)
{
    const struct
    {
        DictationEditCaptureEventKind kind;
        const char* message;
    } cases[] = {
        {DictationEditCaptureEventKind::armStarted, "dictation_edit_capture.arm_started"},
        {DictationEditCaptureEventKind::armAttempt, "dictation_edit_capture.arm_attempt"},
        {DictationEditCaptureEventKind::armIdentityUnverified, "dictation_edit_capture.arm_identity_unverified"},
        {DictationEditCaptureEventKind::armCompleted, "dictation_edit_capture.arm_completed"},
        {DictationEditCaptureEventKind::editObserved, "dictation_edit_capture.edit_observed"},
        {DictationEditCaptureEventKind::lateObservationDiscarded, "dictation_edit_capture.late_observation_discarded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Fixture f;
        const QUuid cycle = QUuid::createUuid();
        f.service.record(c.kind, cycle, {{TelemetryAttributeKey("attempt"), 2}});
        ASSERT_EQ(f.telemetry->events.size(), 1u);
        const TelemetryEvent& event = f.telemetry->events.front();
        EXPECT_EQ(event.name().rawValue, QStringLiteral("observability.log"));
        EXPECT_EQ(event.severity(), TelemetrySeverity::info);
        EXPECT_EQ(event.routeHint(), TelemetryRoute::localDiagnostic);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::high);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
        EXPECT_EQ(event.sessionId(), std::optional<QUuid>(cycle));
        EXPECT_EQ(attribute(event, "message"), TelemetryValue(QString::fromLatin1(c.message)));
        EXPECT_EQ(attribute(event, "attempt"), TelemetryValue(2));
    }
}

TEST(DictationEditCaptureObservability, NoSessionGivesNoSessionAndMessageOfCallerIsReplaced)
{
    Fixture f;
    f.service.record(DictationEditCaptureEventKind::editObserved, std::nullopt,
                     {{TelemetryAttributeKey("message"), QStringLiteral("caller text")}});
    ASSERT_EQ(f.telemetry->events.size(), 1u);
    const TelemetryEvent& event = f.telemetry->events.front();
    EXPECT_EQ(event.sessionId(), std::nullopt);
    // Only the step's own message is left.
    ASSERT_EQ(event.attributes().size(), 1u);
    EXPECT_EQ(attribute(event, "message"), TelemetryValue(QStringLiteral("dictation_edit_capture.edit_observed")));
}

} // namespace
} // namespace vorela
