// The application's speech-to-text sink: every event a cloud signal of area stt with the
// dictation's id, its severity and attributes; error attributes without empty parts.
#include "Dictation/Recognition/SpeechToText/app_dictation_stt_observability_service.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorela {
namespace {

using Sink = AppDictationSTTObservabilityService;

struct EventCase
{
    const char* name;
    std::function<void(Sink&, QUuid)> record;
    TelemetrySeverity severity;
    TelemetryAttributes expected;
};

STTFallbackTelemetry fallback()
{
    return {QStringLiteral("vorela_cloud"), QStringLiteral("pocketsphinx"), QStringLiteral("online_start_failed"), 3,
            2500};
}

std::vector<EventCase> eventCases()
{
    const STTError timeout = STTError::timeout();
    STTWebSocketStats stats;
    stats.totalBytesSent = 900;
    stats.audioChunksSent = 4;
    stats.cloudSessionId = QString();
    ScreenContextCaptureReport report;
    report.metrics.outcome = ScreenContextCaptureMetrics::Outcome::admissionDenied;
    report.metrics.appBundleId = QStringLiteral("org.gnome.TextEditor");
    report.delivery = ScreenContextCaptureReport::Delivery::sendFailed;
    report.sessionStateAtCapture = ScreenContextCaptureReport::SessionState::finalizing;
    return {
        {"stt.start.failed",
         [timeout](Sink& s, QUuid id) { s.startFailed(id, "vorela_cloud", "online", "processedSTT", timeout); },
         TelemetrySeverity::error,
         {{"stt.provider", "vorela_cloud"},
          {"stt.mode", "online"},
          {"flow.stage", "start"},
          {"flow.outcome", "failed"},
          {"stt.strategy", "processedSTT"},
          {"error.type", "STTError"},
          {"error.code", 11}}},
        {"stt.websocket.connect.failed",
         [](Sink& s, QUuid id) {
        s.websocketConnectFailed(id, "vorela_cloud",
                                 STTError::connectionFailed(SessionErrorValue(QStringLiteral("r"))));
         },
         TelemetrySeverity::error,
         {{"stt.provider", "vorela_cloud"},
          {"flow.stage", "connect"},
          {"flow.outcome", "failed"},
          {"error.type", "STTError"}}},
        {"stt.finish.succeeded",
         [](Sink& s, QUuid id) { s.finishSucceeded(id, "pocketsphinx", "offline", 42, true); },
         TelemetrySeverity::info,
         {{"stt.provider", "pocketsphinx"},
          {"stt.mode", "offline"},
          {"flow.stage", "finish"},
          {"flow.outcome", "succeeded"},
          {"duration_ms", 42},
          {"final_text_empty", true}}},
        {"stt.finish.timeout",
         [](Sink& s, QUuid id) { s.finishTimeout(id, "vorela_cloud", "unknown", 8000); },
         TelemetrySeverity::error,
         {{"stt.provider", "vorela_cloud"},
          {"stt.mode", "unknown"},
          {"flow.stage", "finish"},
          {"flow.outcome", "timeout"},
          {"stt.timeout_ms", 8000}}},
        {"stt.audio.summary",
         [stats](Sink& s, QUuid id) { s.audioSummary(id, "vorela_cloud", "online", true, 4000, 5, stats); },
         TelemetrySeverity::info,
         {{"stt.provider", "vorela_cloud"},
          {"stt.mode", "online"},
          {"audio.backend_vad", true},
          {"audio.duration_ms", 4000},
          {"chunks.saved", 5},
          {"chunks.sent", 4},
          {"ws.send_failures", 0},
          {"ws.opus_fallbacks", 0},
          {"ws.bytes_sent", 900},
          {"ws.final_chunk_sent", false}}},
        {"stt.fallback.failed",
         [](Sink& s, QUuid id) { s.fallbackFailed(id, fallback(), 17, STTError::speechRecognitionNotAuthorized()); },
         TelemetrySeverity::error,
         {{"flow.outcome", "failed"},
          {"fallback.from", "vorela_cloud"},
          {"fallback.to", "pocketsphinx"},
          {"fallback.reason", "online_start_failed"},
          {"chunks.available", 3},
          {"audio.duration_ms", 2500},
          {"fallback.duration_ms", 17},
          {"error.type", "STTError"},
          {"error.code", 12}}},
        {"stt.fallback.succeeded",
         [](Sink& s, QUuid id) { s.fallbackSucceeded(id, fallback(), 9, false); },
         TelemetrySeverity::warning,
         {{"flow.outcome", "succeeded"},
          {"fallback.from", "vorela_cloud"},
          {"fallback.to", "pocketsphinx"},
          {"fallback.reason", "online_start_failed"},
          {"chunks.available", 3},
          {"audio.duration_ms", 2500},
          {"fallback.duration_ms", 9},
          {"fallback.text_empty", false}}},
        {"stt.screen_context.captured",
         [report](Sink& s, QUuid id) { s.screenContextCaptured(id, report); },
         TelemetrySeverity::info,
         {{"flow.stage", "screen_context"},
          {"flow.outcome", "admission_denied"},
          {"duration_ms", 0},
          {"context.visible_elements", 0},
          {"context.payload_bytes", 0},
          {"context.delivery", "send_failed"},
          {"context.session_state_at_capture", "finalizing"},
          {"context.app_bundle_id", "org.gnome.TextEditor"}}},
        };
}

TEST(AppDictationSTTObservability, RecordsEachEventAsAnSttCloudSignalOfTheDictation)
{
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        auto telemetry = std::make_shared<testing::RecordingTelemetry>();
        Sink sink(telemetry);
        const QUuid sessionId = QUuid::createUuid();
        c.record(sink, sessionId);
        ASSERT_EQ(telemetry->events.size(), 1u);
        const TelemetryEvent& event = telemetry->events.front();
        EXPECT_EQ(event.name().rawValue, QString::fromLatin1(c.name));
        EXPECT_EQ(event.severity(), c.severity);
        EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::stt);
        EXPECT_EQ(event.sessionId(), sessionId);
        EXPECT_TRUE(event.attributes() == c.expected);
        for (const auto& [key, value] : event.attributes())
            EXPECT_EQ(c.expected.count(key), 1u)
                << key.rawValue.toStdString() << "=" << value.description().toStdString();
    }
}

TEST(AppDictationSTTObservability, ErrorAttributesLeaveOutTheTypeNamedDomainAndCodeZero)
{
    // The domain ends with ".STTError", so it only names the type.
    EXPECT_TRUE(sttErrorAttributes(STTError::connectionFailed(SessionErrorValue(QStringLiteral("x"))))
                == (TelemetryAttributes{{"error.type", "STTError"}}));
    EXPECT_TRUE(sttErrorAttributes(STTError::offlineRecognizerUnavailable())
                == (TelemetryAttributes{{"error.type", "STTError"}, {"error.code", 13}}));
}

} // namespace
} // namespace vorela
