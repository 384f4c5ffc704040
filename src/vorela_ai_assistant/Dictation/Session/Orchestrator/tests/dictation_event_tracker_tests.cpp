// The analytics, telemetry and crash context of a dictation's milestones, over a real analytics
// service with a recording backend, recording telemetry and observability, and a crash-reporting
// double.

#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Session/Orchestrator/tests/report_test_values.h"

#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "VoiceStore/source_app_family.h"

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
    DictationResultReportSession resultSession{QStringLiteral("session-7"), std::nullopt, sessionId,
                                               DictationActivationMode::hold, QStringLiteral("Vorela On Device")};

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

// A verified keyboard paste into a text editor that took 12.9 ms.
InsertionReport verifiedWrite()
{
    InsertionReport written;
    written.analyticsSuccess = true;
    written.verified = true;
    written.outcome = InsertionOutcome::verified;
    written.targetBundleId = QStringLiteral("org.gnome.gedit");
    written.pasteAttempt = InsertionReport::PasteAttempt{
        QStringLiteral("KeyboardPaste"), InsertionReport::PasteAttempt::Outcome::success(), {}};
    written.duration = std::chrono::microseconds(12'900);
    written.verificationTier = QStringLiteral("tier1");
    written.preSelectionLength = 4;
    return written;
}

struct InsertionCase
{
    const char* label;
    bool withReport;
    bool didInsertText;
    bool fallbackCopied;
    std::optional<QString> secureInputCause;
    const char* analyticsName;
    const char* outcome;
    const char* abortReason;
    const char* telemetryName;
    TelemetrySeverity severity;
};

TEST_F(TrackerFixture, AnInsertionIsNamedAfterHowItEnded)
{
    const InsertionReport written = verifiedWrite();
    InsertionReport blocked;
    blocked.outcome = InsertionOutcome::secureInputBlocked;
    blocked.abortReason = QStringLiteral("secure_input");

    const std::vector<InsertionCase> cases{
        {"typed without a report", false, true, false, std::nullopt, "Text Insertion Completed", "RealtimeType",
         "<absent>", "text_insertion.completed", TelemetrySeverity::info},
        {"neither inserted nor copied", false, false, false, std::nullopt, "Text Insertion Failed", "NoInsertionReport",
         "missing_insertion_report", "text_insertion.failed", TelemetrySeverity::warning},
        {"left on the clipboard", false, false, true, std::nullopt, "Text Insertion Failed", "NoInsertionReport",
         "missing_insertion_report", "text_insertion.fallback", TelemetrySeverity::warning},
        {"written and verified", true, true, false, std::nullopt, "Text Insertion Completed", "Verified", "<absent>",
         "text_insertion.completed", TelemetrySeverity::info},
        {"refused by secure input", true, false, false, QStringLiteral("elsewhereOnSystem"), "Text Insertion Failed",
         "SecureInputBlocked", "secure_input", "text_insertion.failed", TelemetrySeverity::warning},
    };
    tracker->recordInputDevice(deskMic());
    for (const InsertionCase& c : cases) {
        SCOPED_TRACE(c.label);
        backend->tracked.clear();
        telemetry->events.clear();
        DictationInsertionReportValues values;
        values.report = c.withReport ? (c.secureInputCause ? &blocked : &written) : nullptr;
        values.didInsertText = c.didInsertText;
        values.textInsertionDuration = 0.0429;
        values.fallbackCopied = c.fallbackCopied;
        values.copiedToClipboard = c.fallbackCopied;
        values.autoCopyEnabled = true;
        values.secureInputCause = c.secureInputCause;
        tracker->trackInsertion(resultSession, values);

        const bool success = QLatin1String(c.analyticsName) == QLatin1String("Text Insertion Completed");
        const auto& [name, properties] = onlyEvent();
        EXPECT_EQ(name, QLatin1String(c.analyticsName));
        EXPECT_EQ(text(properties, QStringLiteral("success")), success ? "true" : "false");
        EXPECT_EQ(text(properties, QStringLiteral("verified")), c.withReport && success ? "true" : "false");
        EXPECT_EQ(text(properties, QStringLiteral("outcome")), QLatin1String(c.outcome));
        EXPECT_EQ(text(properties, QStringLiteral("abort_reason")), QLatin1String(c.abortReason));
        EXPECT_EQ(text(properties, QStringLiteral("copied_to_clipboard")), c.fallbackCopied ? "true" : "false");
        EXPECT_EQ(text(properties, QStringLiteral("secure_input_cause")),
                  c.secureInputCause.value_or(QStringLiteral("undefined")));
        EXPECT_EQ(text(properties, QStringLiteral("dictation_session_id")), QStringLiteral("session-7"));
        EXPECT_EQ(text(properties, QStringLiteral("dictation_server_session_id")), QStringLiteral("undefined"));
        EXPECT_FALSE(properties.contains(QStringLiteral("audio_input_device")));
        ASSERT_EQ(telemetry->events.size(), 1u);
        const TelemetryEvent& event = telemetry->events.front();
        EXPECT_EQ(event.name().rawValue, QLatin1String(c.telemetryName));
        EXPECT_EQ(event.severity(), c.severity);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
        EXPECT_EQ(event.sessionId(), resultSession.observabilitySessionId);
        EXPECT_EQ(attribute(event.attributes(), "insertion.outcome"), TelemetryValue(QLatin1String(c.outcome)));
        EXPECT_EQ(attribute(event.attributes(), "insertion.abort_reason"),
                  TelemetryValue(QLatin1String(c.abortReason)));
        EXPECT_EQ(attribute(event.attributes(), "used_clipboard_fallback"), TelemetryValue(c.fallbackCopied));
        EXPECT_EQ(attribute(event.attributes(), "auto_copy_enabled"), TelemetryValue(true));
        EXPECT_EQ(attribute(event.attributes(), "insertion.secure_input_cause"),
                  c.secureInputCause ? TelemetryValue(*c.secureInputCause) : TelemetryValue("<absent>"));
        EXPECT_EQ(attribute(event.attributes(), "dictation.audio_input_device_type"), TelemetryValue("<absent>"));
        if (!c.withReport) {
            // Without a report the duration is the result's own, in whole milliseconds.
            EXPECT_EQ(text(properties, QStringLiteral("duration_ms")), QStringLiteral("42"));
            EXPECT_EQ(text(properties, QStringLiteral("verification_tier")), QStringLiteral("undefined"));
            EXPECT_EQ(attribute(event.attributes(), "insertion.target"), TelemetryValue("<absent>"));
        }
    }
    EXPECT_TRUE(observability->lifecycles.empty());
}

TEST_F(TrackerFixture, AWrittenInsertionNamesItsTargetMethodAndTimings)
{
    const InsertionReport written = verifiedWrite();
    DictationInsertionReportValues values;
    values.report = &written;
    values.didInsertText = true;
    values.textInsertionDuration = 9.0;
    tracker->trackInsertion(resultSession, values);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(text(properties, QStringLiteral("target_bundle_id")), QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(text(properties, QStringLiteral("paste_attempt")), QStringLiteral("KeyboardPaste"));
    EXPECT_EQ(text(properties, QStringLiteral("verification_tier")), QStringLiteral("tier1"));
    // The report's own duration, truncated, wins over the result's.
    EXPECT_EQ(text(properties, QStringLiteral("duration_ms")), QStringLiteral("12"));
    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryAttributes& attributes = telemetry->events.front().attributes();
    EXPECT_EQ(attribute(attributes, "insertion.target"), TelemetryValue("org.gnome.gedit"));
    EXPECT_EQ(attribute(attributes, "insertion.target_family"),
              TelemetryValue(voices::sourceAppFamily(QStringLiteral("org.gnome.gedit"))));
    EXPECT_EQ(attribute(attributes, "insertion.method"), TelemetryValue("KeyboardPaste"));
    EXPECT_EQ(attribute(attributes, "insertion.duration_ms"), TelemetryValue(qint64(12)));
    EXPECT_EQ(attribute(attributes, "insertion.verification_tier"), TelemetryValue("tier1"));
    EXPECT_EQ(attribute(attributes, "insertion.pre_selection_length"), TelemetryValue(qint64(4)));
    EXPECT_EQ(attribute(attributes, "insertion.verified"), TelemetryValue(true));
}

TEST_F(TrackerFixture, AnInsertedTextIsCountedNeverSent)
{
    // "e" with a combining accent and a flag are one character each.
    const QString transcript = QString::fromUtf8("  meet me at the qu\x61\xCC\x81y \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\n");
    DictationTextInsertedValues values;
    values.text = transcript;
    values.wordCount = 6;
    values.contentLanguage = QStringLiteral("en");
    values.fallbackCopied = true;
    values.copiedToClipboard = true;
    values.onboarding = OnboardingDemoContext{QStringLiteral("guided"), std::nullopt};
    tracker->trackTextInserted(resultSession, values);

    const auto& [name, properties] = onlyEvent();
    EXPECT_EQ(name, QStringLiteral("Text Inserted"));
    EXPECT_EQ(text(properties, QStringLiteral("chars_inserted")), QStringLiteral("24"));
    EXPECT_EQ(text(properties, QStringLiteral("words_inserted")), QStringLiteral("6"));
    EXPECT_EQ(text(properties, QStringLiteral("copied_to_clipboard")), QStringLiteral("true"));
    EXPECT_EQ(text(properties, QStringLiteral("content_language")), QStringLiteral("en"));
    EXPECT_EQ(text(properties, QStringLiteral("is_onboarding")), QStringLiteral("true"));
    EXPECT_EQ(text(properties, QStringLiteral("onboarding_path")), QStringLiteral("guided"));
    EXPECT_FALSE(properties.contains(QStringLiteral("audio_input_device")));
    for (const auto& [key, value] : properties)
        EXPECT_FALSE(text(properties, key).contains(QStringLiteral("meet"))) << key.toStdString();

    const TelemetryEvent* log = logRecord(QStringLiteral("Dictation text inserted"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->severity(), TelemetrySeverity::info);
    EXPECT_EQ(attribute(log->attributes(), "character_count"), TelemetryValue(qint64(24)));
    EXPECT_EQ(attribute(log->attributes(), "word_count"), TelemetryValue(qint64(6)));
    EXPECT_EQ(attribute(log->attributes(), "used_clipboard_fallback"), TelemetryValue(true));
    for (const TelemetryEvent& event : telemetry->events) {
        for (const auto& [key, value] : event.attributes()) {
            const QString* textValue = value.string();
            EXPECT_FALSE(textValue && textValue->contains(QStringLiteral("meet"))) << key.rawValue.toStdString();
        }
    }
    EXPECT_TRUE(named(QStringLiteral("dictation.ended")).empty());
    EXPECT_TRUE(observability->lifecycles.empty());
}

struct LatencyCase
{
    std::optional<std::int64_t> milliseconds;
    bool timedOut;
    TelemetryValue latency;
    TelemetryValue timedOutValue;
};

TEST_F(TrackerFixture, TheSessionEndCarriesThePerceivedLatencyOnlyWhenMeasured)
{
    const std::vector<LatencyCase> cases{
        {420, false, TelemetryValue(qint64(420)), TelemetryValue(false)},
        {10'000, true, TelemetryValue(qint64(10'000)), TelemetryValue(true)},
        {std::nullopt, false, TelemetryValue("<absent>"), TelemetryValue("<absent>")},
    };
    for (const LatencyCase& c : cases) {
        telemetry->events.clear();
        observability->lifecycles.clear();
        DictationSessionEndValues values;
        values.durationSeconds = 1.9999;
        values.wordCount = 3;
        values.delivery = QStringLiteral("secure_blocked");
        values.perceivedLatencyMs = c.milliseconds;
        values.perceivedLatencyTimedOut = c.timedOut;
        tracker->trackSessionEnded(resultSession, values);

        const auto ended = named(QStringLiteral("dictation.ended"));
        ASSERT_EQ(ended.size(), 1u);
        const TelemetryAttributes& attributes = ended.front()->attributes();
        EXPECT_EQ(ended.front()->cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(attribute(attributes, "dictation.perceived_latency_ms"), c.latency);
        EXPECT_EQ(attribute(attributes, "dictation.perceived_latency_timed_out"), c.timedOutValue);
        EXPECT_EQ(attribute(attributes, "dictation.duration_ms"), TelemetryValue(qint64(1999)));
        EXPECT_EQ(attribute(attributes, "dictation.delivery"), TelemetryValue("secure_blocked"));
        EXPECT_EQ(attribute(attributes, "dictation.engine"), TelemetryValue("Vorela On Device"));
        EXPECT_EQ(attribute(attributes, "dictation.outcome"), TelemetryValue("success"));
        EXPECT_EQ(attribute(attributes, "word_count"), TelemetryValue(qint64(3)));
        ASSERT_EQ(observability->lifecycles.size(), 1u);
        EXPECT_EQ(observability->lifecycles.front().status, QStringLiteral("completed"));
    }
    EXPECT_TRUE(backend->tracked.empty());
}

TEST_F(TrackerFixture, FirstTranscriptAndFallbackCarryTheDeviceAndTheirSessionEvents)
{
    tracker->recordInputDevice(deskMic());
    DictationResultReportSession withServer = resultSession;
    withServer.serverSessionId = QStringLiteral("srv-1");
    tracker->trackFirstTranscript(withServer, 310, QStringLiteral("online"));
    tracker->trackFallback(resultSession, std::nullopt, QStringLiteral("Vorela Cloud"));
    tracker->trackFallback(resultSession, QStringLiteral("socket_closed"), std::nullopt);

    ASSERT_EQ(backend->tracked.size(), 3u);
    const auto& [firstName, first] = backend->tracked[0];
    EXPECT_EQ(firstName, QStringLiteral("First Transcript Ready"));
    EXPECT_EQ(text(first, QStringLiteral("latency_ms")), QStringLiteral("310"));
    EXPECT_EQ(text(first, QStringLiteral("engine")), QStringLiteral("Vorela On Device"));
    EXPECT_EQ(text(first, QStringLiteral("source")), QStringLiteral("online"));
    EXPECT_EQ(text(first, QStringLiteral("dictation_server_session_id")), QStringLiteral("srv-1"));
    EXPECT_TRUE(first.contains(QStringLiteral("audio_input_device")));
    const auto& [fallbackName, fallback] = backend->tracked[1];
    EXPECT_EQ(fallbackName, QStringLiteral("Dictation Fallback"));
    EXPECT_EQ(text(fallback, QStringLiteral("reason")), QStringLiteral("stt_fallback"));
    EXPECT_EQ(text(fallback, QStringLiteral("fallback_to")), QStringLiteral("Vorela On Device"));
    EXPECT_EQ(text(fallback, QStringLiteral("fallback_from")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(text(fallback, QStringLiteral("dictation_server_session_id")), QStringLiteral("undefined"));
    EXPECT_TRUE(fallback.contains(QStringLiteral("audio_input_device")));
    EXPECT_EQ(text(backend->tracked[2].second, QStringLiteral("reason")), QStringLiteral("socket_closed"));
    EXPECT_EQ(text(backend->tracked[2].second, QStringLiteral("fallback_from")), QStringLiteral("<absent>"));

    const auto firsts = named(QStringLiteral("dictation.first_transcript"));
    ASSERT_EQ(firsts.size(), 1u);
    EXPECT_EQ(attribute(firsts.front()->attributes(), "dictation.ttft_ms"), TelemetryValue(qint64(310)));
    EXPECT_EQ(attribute(firsts.front()->attributes(), "dictation.source"), TelemetryValue("online"));
    EXPECT_EQ(attribute(firsts.front()->attributes(), "dictation.audio_input_device_type"), TelemetryValue("usb"));
    const auto fallbacks = named(QStringLiteral("dictation.fallback"));
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_EQ(fallbacks.front()->severity(), TelemetrySeverity::warning);
    EXPECT_EQ(attribute(fallbacks.front()->attributes(), "dictation.fallback_reason"), TelemetryValue("stt_fallback"));
    EXPECT_EQ(attribute(fallbacks.front()->attributes(), "dictation.fallback_from"), TelemetryValue("Vorela Cloud"));
    EXPECT_EQ(attribute(fallbacks.back()->attributes(), "dictation.fallback_from"), TelemetryValue("<absent>"));
    ASSERT_EQ(observability->lifecycles.size(), 3u);
    EXPECT_EQ(observability->lifecycles[0].status, QStringLiteral("first_transcript"));
    EXPECT_EQ(observability->lifecycles[1].status, QStringLiteral("fallback"));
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
    fdn::testing::runUntilIdle(clock);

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
