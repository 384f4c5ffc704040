#include "Dictation/Learning/EditOutbox/app_edit_analysis_outbox_observability.h"

#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(AppEditAnalysisOutboxObservability, EachOutboxEventIsOneOperationalDictationEvent)
{
    using Record = void (EditAnalysisOutboxObservability::*)(std::optional<QString>);
    const struct
    {
        Record record;
        const char* name;
        TelemetrySeverity severity;
    } cases[] = {
        {&EditAnalysisOutboxObservability::recordQueued, "dictation.edit_analysis_outbox.queued",
         TelemetrySeverity::info},
        {&EditAnalysisOutboxObservability::recordDelivered, "dictation.edit_analysis_outbox.delivered",
         TelemetrySeverity::info},
        {&EditAnalysisOutboxObservability::recordRetryScheduled, "dictation.edit_analysis_outbox.retry_scheduled",
         TelemetrySeverity::warning},
        {&EditAnalysisOutboxObservability::recordTerminalFailure, "dictation.edit_analysis_outbox.terminal_failure",
         TelemetrySeverity::error},
        {&EditAnalysisOutboxObservability::recordPersistenceFailed, "dictation.edit_analysis_outbox.persistence_failed",
         TelemetrySeverity::error},
        {&EditAnalysisOutboxObservability::recordDiscardedOwnerMismatch,
         "dictation.edit_analysis_outbox.discarded_owner_mismatch", TelemetrySeverity::warning},
    };
    const QString session = QStringLiteral("11111111-2222-3333-4444-555555555555");
    for (const auto& c : cases) {
        auto telemetry = std::make_shared<testing::RecordingTelemetry>();
        AppEditAnalysisOutboxObservability observability(std::make_shared<DefaultAppObservability>(telemetry));
        (observability.*c.record)(session);
        (observability.*c.record)(QStringLiteral("not-a-uuid"));
        (observability.*c.record)(std::nullopt);
        ASSERT_EQ(telemetry->events.size(), 3u) << c.name;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& event = telemetry->events[i];
            EXPECT_EQ(event.name().rawValue, QString::fromLatin1(c.name));
            EXPECT_EQ(event.severity(), c.severity) << c.name;
            EXPECT_EQ(event.routeHint(), TelemetryRoute::localDiagnostic);
            EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
            EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
            EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
            EXPECT_TRUE(event.attributes().empty()) << c.name;
        }
        EXPECT_EQ(telemetry->events[0].sessionId(), QUuid::fromString(session));
        EXPECT_EQ(telemetry->events[1].sessionId(), std::nullopt);
        EXPECT_EQ(telemetry->events[2].sessionId(), std::nullopt);
    }
}

} // namespace
} // namespace vorela
