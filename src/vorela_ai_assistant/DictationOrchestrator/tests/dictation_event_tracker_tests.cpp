// The analytics, telemetry and crash context of a dictation's milestones, over a real analytics
// service with a recording backend, recording telemetry and observability, and a crash-reporting
// double.

#include "DictationOrchestrator/dictation_event_tracker.h"
#include "DictationOrchestrator/tests/report_test_values.h"

#include "DictationSession/dictation_stop_tracking.h"
#include "DictationSession/testing/orchestrator_doubles.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

class ContextRecordingSentry final : public SentryServicing
{
public:
    bool started = true;
    std::vector<std::pair<QString, std::optional<AnalyticsScalars>>> contexts;

    void start() override { started = true; }
    bool isStarted() const override { return started; }
    void setContext(const std::optional<AnalyticsScalars>& context, const QString& key) override
    {
        contexts.emplace_back(key, context);
    }
    void captureError(const std::exception&, const QString&, const SentryTags&, const SentryTags&) override {}
    std::optional<QString> captureMessage(const QString&, const SentryTags&, const SentryTags&) override { return {}; }
    void captureFeedback(const QString&, const std::optional<QString>&, const std::optional<QString>&,
                         const SentryTags&, const SentryTags&) override
    {
    }
    bool forwardLog(SentryOperationalLogLevel, const QString&, const AnalyticsScalars&) override { return false; }
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString&, const QString&, TelemetryFeatureArea,
                                                               const TelemetryRemoteAttributes&) override
    {
        return nullptr;
    }
    Platform::SentryClient& client() override { return *m_client; }
    QCoro::Task<void> shutdown() override { co_return; }

private:
    std::shared_ptr<Platform::SentryClient> m_client = Platform::SentryClient::create();
};

AudioRecordingKit::AudioInputDevice deskMic()
{
    AudioRecordingKit::AudioInputDevice device;
    device.name = QStringLiteral("Desk Mic");
    device.deviceType = AudioRecordingKit::AudioInputDeviceType::usb;
    device.channelCount = 1;
    return device;
}

using report_testing::attribute;
using report_testing::text;

struct TrackerFixture : ::testing::Test
{
    fdn::FakeClock clock;
    fdn::ScopedDefaultClock useClock{clock};
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = [this] {
        auto service = std::make_shared<AnalyticsService>();
        service->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                            QStringLiteral("vendor-test"));
        return service;
    }();
    std::shared_ptr<testing::SpanRecordingTelemetry> telemetry = std::make_shared<testing::SpanRecordingTelemetry>();
    std::shared_ptr<RecordingDictationObservability> observability =
        std::make_shared<RecordingDictationObservability>();
    std::shared_ptr<ContextRecordingSentry> sentry = std::make_shared<ContextRecordingSentry>();
    DictationActivationMode mode = DictationActivationMode::handsFree;
    std::shared_ptr<DictationEventTracker> tracker = [this] {
        DictationEventTracker::Services services;
        services.analyticsService = analytics;
        services.dictationObservability = observability;
        services.sentryService = sentry;
        services.telemetry = telemetry;
        services.activationMode = [this] { return mode; };
        services.engine = [] { return DictationFlow::DictationEngine::parakeetMultilingual; };
        services.failureCategory = [](std::exception_ptr) { return QStringLiteral("network"); };
        services.clock = &clock;
        return std::make_shared<DictationEventTracker>(std::move(services));
    }();
    QUuid sessionId = QUuid::createUuid();
    DictationReportSession session{sessionId, std::nullopt, sessionId, DictationActivationMode::hold};

    const std::pair<QString, AnalyticsProperties>& onlyEvent() const
    {
        EXPECT_EQ(backend->tracked.size(), 1u);
        return backend->tracked.back();
    }
    std::vector<const TelemetryEvent*> named(const QString& name) const
    {
        std::vector<const TelemetryEvent*> found;
        for (const TelemetryEvent& event : telemetry->events) {
            if (event.name().rawValue == name)
                found.push_back(&event);
        }
        return found;
    }
    // The scoped log record carrying `message`.
    const TelemetryEvent* logRecord(const QString& message) const
    {
        for (const TelemetryEvent* event : named(QStringLiteral("observability.log"))) {
            if (attribute(event->attributes(), "message") == TelemetryValue(message))
                return event;
        }
        return nullptr;
    }
};

TEST_F(TrackerFixture, ABlockedStartSaysWhyWithoutDeviceOrTelemetry)
{
    tracker->recordInputDevice(deskMic());
    tracker->trackStartBlocked(QStringLiteral("secure_input"), DictationActivationMode::hold, DictationTrigger::click);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Dictation Start Blocked"));
    EXPECT_EQ(text(properties, QStringLiteral("reason")), QStringLiteral("secure_input"));
    EXPECT_EQ(text(properties, QStringLiteral("capture_mode")), QStringLiteral("hold_to_dictate"));
    EXPECT_EQ(text(properties, QStringLiteral("trigger")), QStringLiteral("click"));
    EXPECT_FALSE(properties.contains(QStringLiteral("audio_input_device")));
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(TrackerFixture, TheCrashContextMirrorsTheDeviceWhileCrashReportingRuns)
{
    tracker->recordInputDevice(deskMic());
    tracker->recordInputDevice(std::nullopt);
    tracker->recordInputDevice(deskMic());
    tracker->sessionWebsiteHostname();
    tracker->setSessionWebsiteHostname(QStringLiteral("example.org"));
    tracker->clearSessionContext();

    ASSERT_EQ(sentry->contexts.size(), 4u);
    for (const auto& [key, context] : sentry->contexts)
        EXPECT_EQ(key, QStringLiteral("audio_input_device"));
    ASSERT_TRUE(sentry->contexts[0].second);
    EXPECT_EQ(sentry->contexts[0].second->at(QStringLiteral("name")),
              AnalyticsValue::Scalar(QStringLiteral("Desk Mic")));
    EXPECT_FALSE(sentry->contexts[1].second);
    EXPECT_FALSE(sentry->contexts[3].second);
    EXPECT_FALSE(tracker->sessionDevice());
    EXPECT_FALSE(tracker->sessionWebsiteHostname());

    // Not started: only the tracker's own fields change, and nothing is replayed later.
    sentry->started = false;
    tracker->recordInputDevice(deskMic());
    EXPECT_TRUE(tracker->sessionDevice());
    tracker->clearSessionContext();
    EXPECT_FALSE(tracker->sessionDevice());
    EXPECT_EQ(sentry->contexts.size(), 4u);
}

TEST_F(TrackerFixture, ARecordingErrorIsScrubbedBeforeItIsCut)
{
    const QString host = QStringLiteral("voice.") + QString(220, QLatin1Char('a')) + QStringLiteral(".example.com");
    const QString message = QStringLiteral("Upload to https://") + host + QStringLiteral("/v1?key=1 failed: tail");
    tracker->recordInputDevice(deskMic());
    DictationRecordingErrorReport report;
    report.session = session;
    report.stage = QStringLiteral("commit");
    report.error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
    report.durationSeconds = 2.5;
    report.engine = QStringLiteral("Vorela Cloud");
    tracker->trackRecordingError(report);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Recording Error"));
    // Cutting first would have kept half the address and lost what follows it.
    EXPECT_EQ(text(properties, QStringLiteral("error_message_truncated")),
              QStringLiteral("Upload to <url> failed: tail"));
    EXPECT_EQ(text(properties, QStringLiteral("error_code")), QStringLiteral("network"));
    EXPECT_EQ(text(properties, QStringLiteral("stage")), QStringLiteral("commit"));
    EXPECT_EQ(text(properties, QStringLiteral("error_duration")), QStringLiteral("2.5"));
    EXPECT_EQ(text(properties, QStringLiteral("engine")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(text(properties, QStringLiteral("dictation_server_session_id")), QStringLiteral("undefined"));
    EXPECT_EQ(text(properties, QStringLiteral("dictation_session_id")),
              sessionId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(properties.contains(QStringLiteral("audio_input_device")));

    const TelemetryEvent* log = logRecord(QStringLiteral("Dictation pipeline error"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->severity(), TelemetrySeverity::warning);
    EXPECT_EQ(log->sessionId(), std::optional<QUuid>(sessionId));
    EXPECT_EQ(attribute(log->attributes(), "dictation.duration_ms"), TelemetryValue(qint64(2500)));
    EXPECT_EQ(attribute(log->attributes(), "error.code"), TelemetryValue("network"));
    EXPECT_EQ(attribute(log->attributes(), "dictation.error_stage"), TelemetryValue("commit"));
    EXPECT_EQ(attribute(log->attributes(), "dictation.audio_input_device_type"), TelemetryValue("usb"));
}

TEST_F(TrackerFixture, ARecordingErrorWithoutErrorObjectKeepsItsCodeAndCutsAtTwoHundred)
{
    DictationRecordingErrorReport report;
    report.session = session;
    report.stage = QStringLiteral("retry");
    report.code = QStringLiteral("no_chunks");
    report.message = QString(150, QLatin1Char('x')) + QString(150, QLatin1Char('y'));
    tracker->trackRecordingError(report);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(text(properties, QStringLiteral("error_code")), QStringLiteral("no_chunks"));
    EXPECT_EQ(text(properties, QStringLiteral("error_message_truncated")), report.message.left(200));
    EXPECT_FALSE(properties.contains(QStringLiteral("error_duration")));
    EXPECT_FALSE(properties.contains(QStringLiteral("engine")));
    EXPECT_FALSE(properties.contains(QStringLiteral("audio_input_device")));
    const TelemetryEvent* log = logRecord(QStringLiteral("Dictation pipeline error"));
    ASSERT_TRUE(log);
    EXPECT_EQ(attribute(log->attributes(), "dictation.duration_ms"), TelemetryValue("<absent>"));
}

TEST(DictationErrorTextCut, NeverSplitsASurrogatePair)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString message = QString(199, QLatin1Char('a')) + face + QStringLiteral("b");
    EXPECT_EQ(truncatedErrorMessage(message), QString(199, QLatin1Char('a')));
}

struct InsertionCase
{
    bool success;
    bool usedClipboardFallback;
    const char* analyticsName;
    const char* telemetryName;
    TelemetrySeverity severity;
};

TEST_F(TrackerFixture, AnInsertionResultIsNamedAfterHowItEnded)
{
    const std::vector<InsertionCase> cases{
        {true, false, "Text Insertion Completed", "text_insertion.completed", TelemetrySeverity::info},
        {false, true, "Text Insertion Failed", "text_insertion.fallback", TelemetrySeverity::warning},
        {false, false, "Text Insertion Failed", "text_insertion.failed", TelemetrySeverity::warning},
    };
    tracker->recordInputDevice(deskMic());
    for (const InsertionCase& c : cases) {
        backend->tracked.clear();
        telemetry->events.clear();
        DictationInsertionResultReport report;
        report.session = session;
        report.success = c.success;
        report.usedClipboardFallback = c.usedClipboardFallback;
        report.outcome = c.success ? QStringLiteral("RealtimeType") : QStringLiteral("NoInsertionReport");
        if (!c.success)
            report.abortReason = QStringLiteral("missing_insertion_report");
        report.preSelectionLength = 4;
        tracker->trackInsertionResult(report);

        const auto& [name, properties] = onlyEvent();
        EXPECT_EQ(name, QLatin1String(c.analyticsName));
        EXPECT_EQ(text(properties, QStringLiteral("success")), c.success ? "true" : "false");
        EXPECT_EQ(text(properties, QStringLiteral("verification_tier")), QStringLiteral("undefined"));
        EXPECT_EQ(text(properties, QStringLiteral("secure_input_cause")), QStringLiteral("undefined"));
        EXPECT_EQ(text(properties, QStringLiteral("abort_reason")),
                  c.success ? QStringLiteral("<absent>") : QStringLiteral("missing_insertion_report"));
        EXPECT_FALSE(properties.contains(QStringLiteral("audio_input_device")));
        ASSERT_EQ(telemetry->events.size(), 1u) << c.telemetryName;
        const TelemetryEvent& event = telemetry->events.front();
        EXPECT_EQ(event.name().rawValue, QLatin1String(c.telemetryName));
        EXPECT_EQ(event.severity(), c.severity);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
        EXPECT_EQ(attribute(event.attributes(), "insertion.pre_selection_length"), TelemetryValue(qint64(4)));
        EXPECT_EQ(attribute(event.attributes(), "used_clipboard_fallback"), TelemetryValue(c.usedClipboardFallback));
        EXPECT_EQ(attribute(event.attributes(), "dictation.audio_input_device_type"), TelemetryValue("<absent>"));
    }
    EXPECT_TRUE(observability->lifecycles.empty());
}

TEST_F(TrackerFixture, AnInsertedTextIsCountedNeverSent)
{
    const QString transcript = QStringLiteral("  meet me at the quay\nat noon ");
    DictationTextInsertedReport report;
    report.session = session;
    report.text = transcript;
    report.contentLanguage = QStringLiteral("en");
    report.delivery = QStringLiteral("inserted");
    report.engine = QStringLiteral("Vorela Cloud");
    report.durationMs = 1800;
    report.perceivedLatencyMs = 420;
    report.onboarding = OnboardingDemoContext{QStringLiteral("guided"), std::nullopt};
    tracker->trackTextInserted(report);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Text Inserted"));
    EXPECT_EQ(text(properties, QStringLiteral("characters_inserted")), QString::number(transcript.size()));
    EXPECT_EQ(text(properties, QStringLiteral("words_inserted")), QStringLiteral("7"));
    EXPECT_EQ(text(properties, QStringLiteral("is_onboarding")), QStringLiteral("true"));
    EXPECT_EQ(text(properties, QStringLiteral("onboarding_path")), QStringLiteral("guided"));
    for (const auto& [key, value] : properties)
        EXPECT_FALSE(text(properties, key).contains(QStringLiteral("quay"))) << key.toStdString();

    ASSERT_TRUE(logRecord(QStringLiteral("Dictation text inserted")));
    EXPECT_EQ(attribute(logRecord(QStringLiteral("Dictation text inserted"))->attributes(), "word_count"),
              TelemetryValue(qint64(7)));
    const auto ended = named(QStringLiteral("dictation.ended"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(attribute(ended.front()->attributes(), "dictation.perceived_latency_ms"), TelemetryValue(qint64(420)));
    EXPECT_EQ(attribute(ended.front()->attributes(), "dictation.perceived_latency_timed_out"),
              TelemetryValue("<absent>"));
    for (const TelemetryEvent& event : telemetry->events) {
        for (const auto& [key, value] : event.attributes()) {
            const QString* textValue = value.string();
            EXPECT_FALSE(textValue && textValue->contains(QStringLiteral("quay"))) << key.rawValue.toStdString();
        }
    }
    ASSERT_EQ(observability->lifecycles.size(), 1u);
    EXPECT_EQ(observability->lifecycles.front().status, QStringLiteral("completed"));
}

TEST_F(TrackerFixture, AFailedRetryNamesTheErrorTypeAndItsScrubbedText)
{
    tracker->trackRetryFailed(DictationActivationMode::hold, QStringLiteral("Vorela Cloud"), 900, 1, 3, 4200, false,
                              QString(), std::make_exception_ptr(std::runtime_error("mail bob@example.com failed")),
                              sessionId);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Retry Transcription Failed"));
    EXPECT_EQ(text(properties, QStringLiteral("error_type")), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(text(properties, QStringLiteral("error_message_truncated")), QStringLiteral("mail <email> failed"));
    EXPECT_EQ(text(properties, QStringLiteral("chunk_count")), QStringLiteral("3"));
    const auto failed = named(QStringLiteral("dictation.retry.failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front()->severity(), TelemetrySeverity::error);
    EXPECT_EQ(attribute(failed.front()->attributes(), "error.domain"), TelemetryValue("std::runtime_error"));
    EXPECT_EQ(attribute(failed.front()->attributes(), "audio.duration_ms"), TelemetryValue(qint64(4200)));
    ASSERT_EQ(observability->lifecycles.size(), 1u);
    EXPECT_EQ(observability->lifecycles.front().status, QStringLiteral("retry_failed"));
}

TEST_F(TrackerFixture, AStopIsReportedWithTheWebsiteAndDeviceOfItsSession)
{
    tracker->recordInputDevice(deskMic());
    tracker->setSessionWebsiteHostname(QStringLiteral("docs.example.org"));
    auto active = ActiveDictationSession::make(sessionId, false, std::nullopt, std::nullopt, std::nullopt);
    active->startedAt = clock.wallNow();
    clock.advance(std::chrono::milliseconds(1500));
    tracker->trackStopped(active, nullptr, DictationStopMethod::shortcut);
    // A later session's context must not reach this report.
    tracker->clearSessionContext();
    fdn::testing::runUntilIdle();

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Dictation Finished"));
    EXPECT_EQ(text(properties, QStringLiteral("stop_method")), QStringLiteral("shortcut"));
    EXPECT_EQ(text(properties, QStringLiteral("capture_mode")), QStringLiteral("hands_free"));
    EXPECT_EQ(text(properties, QStringLiteral("duration_ms")), QStringLiteral("1500"));
    EXPECT_EQ(text(properties, QStringLiteral("website_hostname")), QStringLiteral("docs.example.org"));
    EXPECT_TRUE(properties.contains(QStringLiteral("audio_input_device")));
    EXPECT_TRUE(logRecord(QStringLiteral("Dictation recording stopped")));
}

TEST_F(TrackerFixture, ACommitFailureReportsTheCategoryAndTheFailure)
{
    auto active = ActiveDictationSession::make(sessionId, false, std::nullopt, std::nullopt, std::nullopt);
    tracker->trackCommitFailure(active,
                                std::make_exception_ptr(std::runtime_error("token=hunter2 rejected by the server")));

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Recording Error"));
    EXPECT_EQ(text(properties, QStringLiteral("error_code")), QStringLiteral("network"));
    EXPECT_FALSE(text(properties, QStringLiteral("error_message_truncated")).contains(QStringLiteral("hunter2")));
    const auto failed = named(QStringLiteral("dictation.failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(attribute(failed.front()->attributes(), "dictation.engine"), TelemetryValue("Vorela On Device"));
    EXPECT_EQ(attribute(failed.front()->attributes(), "error.type"), TelemetryValue("transcription_failed"));
}

} // namespace
} // namespace vorela
