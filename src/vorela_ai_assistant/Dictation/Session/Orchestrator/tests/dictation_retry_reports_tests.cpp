// The reports of a retried transcription and of a failed dictation, over a real analytics service
// with a recording backend, recording telemetry and a recording dictation observability.

#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Session/Orchestrator/tests/report_test_values.h"

#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"

#include "Foundation/fake_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using report_testing::attribute;
using report_testing::text;

struct RetryReportsFixture : ::testing::Test
{
    fdn::FakeClock clock;
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<testing::SpanRecordingTelemetry> telemetry = std::make_shared<testing::SpanRecordingTelemetry>();
    std::shared_ptr<RecordingDictationObservability> observability =
        std::make_shared<RecordingDictationObservability>();
    std::shared_ptr<DictationEventTracking> tracker = [this] {
        auto analytics = std::make_shared<AnalyticsService>();
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("vendor-test"));
        DictationEventTracker::Services services;
        services.analyticsService = analytics;
        services.dictationObservability = observability;
        services.telemetry = telemetry;
        services.failureCategory = [](std::exception_ptr) { return QStringLiteral("network"); };
        services.clock = &clock;
        return std::make_shared<DictationEventTracker>(std::move(services));
    }();
    QUuid sessionId = QUuid::createUuid();

    const AnalyticsProperties& onlyEvent(const QString& name) const
    {
        EXPECT_EQ(backend->tracked.size(), 1u);
        EXPECT_EQ(backend->tracked.back().first, name);
        return backend->tracked.back().second;
    }
    // The one telemetry event or scoped log record of that name.
    const TelemetryEvent& onlyTelemetry(const QString& name) const
    {
        EXPECT_EQ(telemetry->events.size(), 1u);
        const TelemetryEvent& event = telemetry->events.back();
        EXPECT_EQ(event.name().rawValue, name);
        return event;
    }
    void expectSessionEvent(const QString& status, const TelemetryEvent& telemetryEvent) const
    {
        ASSERT_EQ(observability->lifecycles.size(), 1u);
        EXPECT_EQ(observability->lifecycles.front().status, status);
        EXPECT_EQ(observability->lifecycles.front().sessionId, std::optional<QUuid>(sessionId));
        // The session event carries what the telemetry event carried.
        for (const auto& [key, value] : observability->lifecycles.front().attributes)
            EXPECT_EQ(attribute(telemetryEvent.attributes(), key.rawValue.toUtf8().constData()), value)
                << key.rawValue.toStdString();
    }
};

TEST_F(RetryReportsFixture, ASuccessTellsWhetherTheFallbackGaveTheText)
{
    for (const bool usedFallback : {false, true}) {
        SCOPED_TRACE(usedFallback);
        backend->tracked.clear();
        telemetry->events.clear();
        observability->lifecycles.clear();
        tracker->trackRetrySucceeded(DictationActivationMode::handsFree, QStringLiteral("Vorela On Device"), 2750,
                                     usedFallback ? QStringLiteral("offline fallback")
                                                  : QStringLiteral("Vorela On Device"),
                                     usedFallback, sessionId);

        const AnalyticsProperties& properties = onlyEvent(QStringLiteral("Retry Transcription Succeeded"));
        EXPECT_EQ(text(properties, QStringLiteral("used_fallback")),
                  usedFallback ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(text(properties, QStringLiteral("capture_mode")), QStringLiteral("hands_free"));
        EXPECT_EQ(text(properties, QStringLiteral("duration_ms")), QStringLiteral("2750"));
        EXPECT_EQ(text(properties, QStringLiteral("engine")), QStringLiteral("Vorela On Device"));
        const TelemetryEvent& event = onlyTelemetry(QStringLiteral("dictation.retry.succeeded"));
        EXPECT_EQ(event.severity(), TelemetrySeverity::info);
        EXPECT_EQ(event.sessionId(), std::optional<QUuid>(sessionId));
        EXPECT_EQ(attribute(event.attributes(), "dictation.fallback_used"), TelemetryValue(usedFallback));
        EXPECT_EQ(attribute(event.attributes(), "dictation.duration_ms"), TelemetryValue(qint64(2750)));
        EXPECT_EQ(attribute(event.attributes(), "flow.outcome"), TelemetryValue("succeeded"));
        expectSessionEvent(QStringLiteral("retry_succeeded"), event);
    }
}

TEST_F(RetryReportsFixture, AnExhaustedRetryCarriesNoErrorTextOrDomain)
{
    tracker->trackRetryFailed(DictationActivationMode::hold, QStringLiteral("Vorela Cloud"), 4100, 2, 3, 6000, true,
                              QStringLiteral("retry_exhausted"), nullptr, sessionId);

    const AnalyticsProperties& properties = onlyEvent(QStringLiteral("Retry Transcription Failed"));
    EXPECT_EQ(text(properties, QStringLiteral("attempt_count")), QStringLiteral("2"));
    EXPECT_EQ(text(properties, QStringLiteral("chunk_count")), QStringLiteral("3"));
    EXPECT_EQ(text(properties, QStringLiteral("audio_duration_ms")), QStringLiteral("6000"));
    EXPECT_EQ(text(properties, QStringLiteral("used_fallback")), QStringLiteral("true"));
    EXPECT_EQ(text(properties, QStringLiteral("error_type")), QStringLiteral("retry_exhausted"));
    EXPECT_EQ(text(properties, QStringLiteral("capture_mode")), QStringLiteral("hold_to_dictate"));
    EXPECT_FALSE(properties.contains(QStringLiteral("error_message_truncated")));
    const TelemetryEvent& event = onlyTelemetry(QStringLiteral("dictation.retry.failed"));
    EXPECT_EQ(attribute(event.attributes(), "error.domain"), TelemetryValue("<absent>"));
    EXPECT_EQ(attribute(event.attributes(), "error.type"), TelemetryValue("retry_exhausted"));
    EXPECT_EQ(attribute(event.attributes(), "dictation.retry_attempt_count"), TelemetryValue(qint64(2)));
    EXPECT_EQ(attribute(event.attributes(), "dictation.fallback_used"), TelemetryValue(true));
    expectSessionEvent(QStringLiteral("retry_failed"), event);
}

TEST_F(RetryReportsFixture, ALongErrorTextIsCutToTwoHundredCharactersInBothFailureReports)
{
    const QString message = QString(150, QLatin1Char('x')) + QString(150, QLatin1Char('y'));
    tracker->trackRetryFailed(DictationActivationMode::hold, QStringLiteral("Vorela Cloud"), 10, 1, 0, 0, false,
                              QString(), std::make_exception_ptr(std::runtime_error(message.toStdString())), sessionId);
    DictationPipelineErrorReport pipeline;
    pipeline.stage = QStringLiteral("retry");
    pipeline.code = QStringLiteral("network");
    pipeline.message = message;
    pipeline.sessionIdText = sessionId.toString(QUuid::WithoutBraces).toUpper();
    pipeline.scopeSessionId = sessionId;
    tracker->trackPipelineError(pipeline);

    ASSERT_EQ(backend->tracked.size(), 2u);
    for (const auto& [name, properties] : backend->tracked)
        EXPECT_EQ(text(properties, QStringLiteral("error_message_truncated")), message.left(200)) << name.toStdString();
}

TEST_F(RetryReportsFixture, ADictationFailureHasOnlyTelemetryAndItsSessionEvent)
{
    tracker->trackDictationFailed(QStringLiteral("retry_exhausted"), nullptr, sessionId,
                                  DictationActivationMode::handsFree, QStringLiteral("Vorela Cloud"), 1800);

    EXPECT_TRUE(backend->tracked.empty());
    const TelemetryEvent& event = onlyTelemetry(QStringLiteral("dictation.failed"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::error);
    EXPECT_EQ(event.sessionId(), std::optional<QUuid>(sessionId));
    EXPECT_EQ(attribute(event.attributes(), "dictation.outcome"), TelemetryValue("failure"));
    EXPECT_EQ(attribute(event.attributes(), "dictation.duration_ms"), TelemetryValue(qint64(1800)));
    EXPECT_EQ(attribute(event.attributes(), "error.type"), TelemetryValue("retry_exhausted"));
    EXPECT_EQ(attribute(event.attributes(), "dictation.mode"), TelemetryValue("hands_free"));
    expectSessionEvent(QStringLiteral("failed"), event);
}

TEST_F(RetryReportsFixture, APipelineErrorCarriesItsDurationAndDeviceOnlyWhenKnown)
{
    AudioRecordingKit::AudioInputDevice mic;
    mic.name = QStringLiteral("Desk Mic");
    mic.deviceType = AudioRecordingKit::AudioInputDeviceType::usb;
    struct Case
    {
        const char* name;
        std::optional<double> durationSeconds;
        bool withDevice;
        QString errorDuration;
        TelemetryValue durationMs;
    };
    const Case cases[] = {
        {"missing session", std::nullopt, false, QStringLiteral("<absent>"), TelemetryValue("<absent>")},
        {"failure after 1500 ms", 1.5, true, QStringLiteral("1.5"), TelemetryValue(qint64(1500))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->tracked.clear();
        telemetry->events.clear();
        tracker->recordInputDevice(c.withDevice ? std::optional(mic) : std::nullopt);
        DictationPipelineErrorReport pipeline;
        pipeline.stage = QStringLiteral("retry");
        pipeline.code = QStringLiteral("session_not_found");
        pipeline.message = QStringLiteral("Session not found");
        pipeline.sessionIdText = sessionId.toString(QUuid::WithoutBraces).toUpper();
        pipeline.mode = DictationActivationMode::handsFree;
        pipeline.durationSeconds = c.durationSeconds;
        pipeline.scopeSessionId = sessionId;
        tracker->trackPipelineError(pipeline);

        const AnalyticsProperties& properties = onlyEvent(QStringLiteral("Recording Error"));
        EXPECT_EQ(text(properties, QStringLiteral("error_duration")), c.errorDuration);
        EXPECT_EQ(text(properties, QStringLiteral("stage")), QStringLiteral("retry"));
        EXPECT_EQ(text(properties, QStringLiteral("error_code")), QStringLiteral("session_not_found"));
        EXPECT_EQ(text(properties, QStringLiteral("error_message_truncated")), QStringLiteral("Session not found"));
        EXPECT_EQ(text(properties, QStringLiteral("dictation_session_id")), pipeline.sessionIdText);
        EXPECT_EQ(text(properties, QStringLiteral("dictation_server_session_id")), QStringLiteral("undefined"));
        EXPECT_EQ(text(properties, QStringLiteral("capture_mode")), QStringLiteral("hands_free"));
        EXPECT_FALSE(properties.contains(QStringLiteral("engine")));
        EXPECT_EQ(properties.contains(QStringLiteral("audio_input_device")), c.withDevice);
        const TelemetryEvent& log = onlyTelemetry(QStringLiteral("observability.log"));
        EXPECT_EQ(attribute(log.attributes(), "message"), TelemetryValue("Dictation pipeline error"));
        EXPECT_EQ(log.severity(), TelemetrySeverity::warning);
        EXPECT_EQ(log.sessionId(), std::optional<QUuid>(sessionId));
        EXPECT_EQ(attribute(log.attributes(), "dictation.duration_ms"), c.durationMs);
        EXPECT_EQ(attribute(log.attributes(), "error.code"), TelemetryValue("session_not_found"));
        EXPECT_EQ(attribute(log.attributes(), "dictation.error_stage"), TelemetryValue("retry"));
        EXPECT_EQ(attribute(log.attributes(), "dictation.audio_input_device_type") != TelemetryValue("<absent>"),
                  c.withDevice);
    }
}

TEST_F(RetryReportsFixture, TheEmptyPathPassesItsServerSessionAndEngine)
{
    DictationPipelineErrorReport pipeline;
    pipeline.stage = QStringLiteral("commit");
    pipeline.code = QStringLiteral("no_speech");
    pipeline.message = QStringLiteral("Empty transcription");
    pipeline.sessionIdText = sessionId.toString(QUuid::WithoutBraces).toUpper();
    pipeline.serverSessionId = QStringLiteral("srv-42");
    pipeline.engine = QStringLiteral("Vorela Cloud");
    pipeline.durationSeconds = 0.04;
    tracker->trackPipelineError(pipeline);

    const AnalyticsProperties& properties = onlyEvent(QStringLiteral("Recording Error"));
    EXPECT_EQ(text(properties, QStringLiteral("dictation_server_session_id")), QStringLiteral("srv-42"));
    EXPECT_EQ(text(properties, QStringLiteral("engine")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(text(properties, QStringLiteral("error_duration")), QStringLiteral("0.0"));
    EXPECT_EQ(attribute(onlyTelemetry(QStringLiteral("observability.log")).attributes(), "dictation.duration_ms"),
              TelemetryValue(qint64(40)));
}

} // namespace
} // namespace vorela
