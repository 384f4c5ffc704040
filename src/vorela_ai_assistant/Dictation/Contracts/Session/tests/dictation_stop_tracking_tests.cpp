#include "Dictation/Contracts/Session/dictation_stop_tracking.h"

#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>

namespace vorela {
namespace {

using namespace std::chrono_literals;

// The text of a property, or "<missing>".
QString text(const AnalyticsProperties& properties, const QString& key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return QStringLiteral("<missing>");
    const auto* value = std::get_if<QString>(&found->second.storage());
    return value ? *value : QStringLiteral("<not text>");
}

const TelemetryEvent* eventNamed(const std::vector<TelemetryEvent>& events, const QString& name)
{
    for (const TelemetryEvent& event : events) {
        if (event.name().rawValue == name)
            return &event;
    }
    return nullptr;
}

class DictationStopTrackingTest : public fdn::testing::FakeClockTest
{
protected:
    DictationStopTrackingTest()
    {
        tracker->telemetryValue = telemetry;
        session->startedAt = clock.wallNow();
        session->observabilityId = QUuid::fromString(QStringLiteral("{0f8e2a7c-1111-4222-8333-444455556666}"));
    }

    // The one event the analytics backend received.
    std::pair<QString, AnalyticsProperties> onlyAnalyticsEvent() const
    {
        EXPECT_EQ(tracker->analytics->tracked.size(), 1u);
        return tracker->analytics->tracked.empty() ? std::pair<QString, AnalyticsProperties>{}
                                                   : tracker->analytics->tracked.front();
    }
    void stopped(std::shared_ptr<DictationSessionManaging> manager, DictationStopMethod method)
    {
        const fdn::TaskHandle<void> report = reportDictationStopped(tracker, *session, std::move(manager), method,
                                                                    DictationActivationMode::handsFree, clock);
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(report.isFinished());
    }

    std::shared_ptr<testing::RecordingEventTracker> tracker = std::make_shared<testing::RecordingEventTracker>();
    std::shared_ptr<testing::SpanRecordingTelemetry> telemetry = std::make_shared<testing::SpanRecordingTelemetry>();
    std::shared_ptr<ActiveDictationSession> session = ActiveDictationSession::make(
        QUuid::createUuid(), false, std::nullopt, std::nullopt, std::nullopt);
};

TEST_F(DictationStopTrackingTest, ACancelledSessionWithoutAManagerFinishesWithUndefinedIds)
{
    clock.advance(2500ms);
    stopped(nullptr, DictationStopMethod::cancel);
    const auto [name, properties] = onlyAnalyticsEvent();
    EXPECT_EQ(name, QStringLiteral("Dictation Finished"));
    EXPECT_EQ(text(properties, "stop_method"), QStringLiteral("cancelled"));
    EXPECT_EQ(text(properties, "duration_ms"), QStringLiteral("2500"));
    EXPECT_EQ(text(properties, "source"), QStringLiteral("voice_dictation"));
    EXPECT_EQ(text(properties, "capture_mode"), QStringLiteral("hands_free"));
    EXPECT_EQ(text(properties, "dictation_session_id"), QStringLiteral("0F8E2A7C-1111-4222-8333-444455556666"));
    EXPECT_EQ(text(properties, "dictation_server_session_id"), QStringLiteral("undefined"));
    EXPECT_EQ(text(properties, "website_hostname"), QStringLiteral("undefined"));

    const TelemetryEvent* log = eventNamed(telemetry->events, QStringLiteral("observability.log"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->severity(), TelemetrySeverity::info);
    EXPECT_EQ(log->routeHint(), TelemetryRoute::localDiagnostic);
    EXPECT_EQ(log->sessionId(), session->observabilityId);
    const TelemetryAttributes expected{
        {TelemetryAttributeKey("message"), TelemetryValue("Dictation recording stopped")},
        {TelemetryAttributeKey("dictation.mode"), TelemetryValue("hands_free")},
        {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(qint64(2500))},
        {TelemetryAttributeKey("dictation.source"), TelemetryValue("voice_dictation")},
        {TelemetryAttributeKey("dictation.stop_method"), TelemetryValue("cancelled")}};
    EXPECT_EQ(log->attributes(), expected);
}

TEST_F(DictationStopTrackingTest, ACloudSessionReportsItsServerSessionIdAndTheDeviceAndWebsiteOfTheStop)
{
    auto stt = std::make_shared<FakeSTTSessionService>();
    stt->serverSessionIdAnswer = QStringLiteral("srv-42");
    auto manager = FakeSessionManager::create(
        RecordSession::create(std::make_shared<record_testing::FeedingAudioRecorder>(),
                              std::make_shared<record_testing::ScriptedDetector>(), {}),
        QUuid::createUuid(), stt);
    AudioRecordingKit::AudioInputDevice microphone;
    microphone.id = 7;
    microphone.name = QStringLiteral("USB microphone");
    tracker->device = microphone;
    tracker->websiteHostname = QStringLiteral("docs.example.org");
    session->onboardingContext = OnboardingDemoContext{QStringLiteral("demo"), QStringLiteral("notes")};

    const fdn::TaskHandle<void> report = reportDictationStopped(
        tracker, *session, manager, DictationStopMethod::stopButton, DictationActivationMode::hold, clock);
    // The next session's context, set before the report goes out, must not reach it.
    tracker->device.reset();
    tracker->websiteHostname = QStringLiteral("other.example.org");
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(report.isFinished());

    const auto [name, properties] = onlyAnalyticsEvent();
    EXPECT_EQ(text(properties, "stop_method"), QStringLiteral("stop_button"));
    EXPECT_EQ(text(properties, "capture_mode"), QStringLiteral("hold_to_dictate"));
    EXPECT_EQ(text(properties, "dictation_server_session_id"), QStringLiteral("srv-42"));
    EXPECT_EQ(text(properties, "website_hostname"), QStringLiteral("docs.example.org"));
    ASSERT_TRUE(properties.contains(QStringLiteral("audio_input_device")));
    for (const auto& [key, value] :
         OnboardingDemoContext{QStringLiteral("demo"), QStringLiteral("notes")}.analyticsProperties())
        EXPECT_EQ(text(properties, key), value) << key.toStdString();
    const TelemetryEvent* log = eventNamed(telemetry->events, QStringLiteral("observability.log"));
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->attributes().contains(TelemetryAttributeKey("dictation.audio_input_device_id")));
}

TEST_F(DictationStopTrackingTest, ACommitFailureIsReportedFourWaysWithTheShortenedErrorAndTheDuration)
{
    const QString longMessage = QString(250, QLatin1Char('x'));
    const auto error = std::make_exception_ptr(STTError::serverError(longMessage));
    clock.advance(1234ms);
    reportDictationCommitFailure(*tracker, *session, error, QStringLiteral("network_timeout"),
                                 DictationActivationMode::hold, DictationFlow::DictationEngine::parakeetMultilingual,
                                 clock);

    const auto [name, properties] = onlyAnalyticsEvent();
    EXPECT_EQ(name, QStringLiteral("Recording Error"));
    EXPECT_EQ(text(properties, "stage"), QStringLiteral("commit"));
    EXPECT_EQ(text(properties, "error_code"), QStringLiteral("network_timeout"));
    const QString fullText = SessionErrorValue(error).text();
    ASSERT_GT(fullText.size(), 200);
    EXPECT_EQ(text(properties, "error_message_truncated"), fullText.left(200));
    EXPECT_EQ(text(properties, "dictation_server_session_id"), QStringLiteral("undefined"));
    EXPECT_EQ(text(properties, "capture_mode"), QStringLiteral("hold_to_dictate"));
    EXPECT_EQ(text(properties, "error_duration"), QStringLiteral("1.2"));

    const TelemetryEvent* warning = eventNamed(telemetry->events, QStringLiteral("observability.log"));
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->severity(), TelemetrySeverity::warning);
    EXPECT_EQ(warning->attributes().at(TelemetryAttributeKey("message")), TelemetryValue("Dictation pipeline error"));
    EXPECT_EQ(warning->attributes().at(TelemetryAttributeKey("error.code")), TelemetryValue("network_timeout"));
    EXPECT_EQ(warning->attributes().at(TelemetryAttributeKey("dictation.error_stage")), TelemetryValue("commit"));

    const TelemetryEvent* failed = eventNamed(telemetry->events, QStringLiteral("dictation.failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->severity(), TelemetrySeverity::error);
    EXPECT_EQ(failed->routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(failed->cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(failed->sessionId(), session->observabilityId);
    const TelemetryAttributes expected{{TelemetryAttributeKey("dictation.mode"), TelemetryValue("hold_to_dictate")},
                                       {TelemetryAttributeKey("dictation.engine"), TelemetryValue("Vorela On Device")},
                                       {TelemetryAttributeKey("dictation.outcome"), TelemetryValue("failure")},
                                       {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(qint64(1234))},
                                       {TelemetryAttributeKey("error.type"), TelemetryValue("transcription_failed")},
                                       {TelemetryAttributeKey("error.domain"), TelemetryValue("vorela::STTError")}};
    EXPECT_EQ(failed->attributes(), expected);

    ASSERT_EQ(tracker->observability->outcomes.size(), 1u);
    EXPECT_EQ(tracker->observability->outcomes[0].sessionId, session->observabilityId);
    EXPECT_EQ(tracker->observability->outcomes[0].outcome, QStringLiteral("failed"));
    EXPECT_EQ(tracker->observability->outcomes[0].attributes, expected);
}

} // namespace
} // namespace vorela
