// The screenshot demo's adapter over scripted capture, recognition, disclaimer and playback.
#include "Onboarding/Adapters/app_onboarding_screenshot_service.h"

#include "Playback/testing/stub_audio_service.h"
#include "Screenshot/screenshot_capture.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using OnboardingFlow::OnboardingScreenshotResult;
using Outcome = AppOnboardingScreenshotService::Outcome;
using playback::AudioState;
using screenshot::ScreenshotCaptureError;
using Case = ScreenshotCaptureError::Case;

class PlayingAudio final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(current); }
    AudioState state() const override { return current; }
    void play(const QString& text, std::optional<playback::TTSPlaybackTelemetryContext>) override
    {
        played.push_back(text);
    }
    void stop() override { ++stops; }
    void publish(AudioState state)
    {
        current = state;
        states.send(state);
    }

    fdn::Broadcaster<AudioState> states;
    AudioState current = AudioState::idle;
    std::vector<QString> played;
    int stops = 0;
};

struct Sample
{
    QString phase;
    TelemetryAttributes attributes;
};

QString text(const TelemetryAttributes& attributes, const char* key)
{
    const auto found = attributes.find(TelemetryAttributeKey(QString::fromLatin1(key)));
    return found == attributes.end() ? QStringLiteral("<absent>") : found->second.description();
}

class AppOnboardingScreenshotServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppOnboardingScreenshotService::Dependencies dependencies;
        dependencies.shouldBailEarlyWithDisclaimer = [this](QString source) -> QCoro::Task<bool> {
            sources.push_back(source);
            co_return shortcutOff;
        };
        dependencies.report = [this](Outcome outcome, const QString&) {
            reports.push_back(outcome);
            if (outcome == Outcome::shortcutLikelyBlocked)
                ++blocked;
            else if (outcome == Outcome::ttsStarted)
                blocked = 0;
            return outcome == Outcome::shortcutDisabled || blocked >= 2;
        };
        dependencies.consecutiveBlockedCount = [this] { return blocked; };
        dependencies.captureScreenshot = [this](QUuid, QString entry) -> QCoro::Task<QImage> {
            ++captures;
            EXPECT_EQ(entry, QStringLiteral("onboarding"));
            if (captureError)
                throw ScreenshotCaptureError(*captureError);
            if (failsOtherwise)
                throw std::runtime_error("no picture");
            co_return QImage(4, 4, QImage::Format_RGB32);
        };
        dependencies.recognizeText = [this](QImage, QUuid, QString) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(recognized);
        };
        dependencies.isBlockedByDictation = [this](const QString&) { return dictationRecording; };
        dependencies.audio = audio;
        dependencies.recordResourceSample = [this](QString phase, TelemetryAttributes attributes, QUuid) {
            samples.push_back({std::move(phase), std::move(attributes)});
        };
        service = AppOnboardingScreenshotService::create(std::move(dependencies));
    }

    OnboardingScreenshotResult attempt()
    {
        const OnboardingScreenshotResult result = runTask(
            service->captureAndRead([this] { ++started; }, [this] { ++finished; }));
        runUntilIdle();
        return result;
    }

    std::shared_ptr<PlayingAudio> audio = std::make_shared<PlayingAudio>();
    std::shared_ptr<AppOnboardingScreenshotService> service;
    std::vector<QString> sources;
    std::vector<Outcome> reports;
    std::vector<Sample> samples;
    std::int64_t blocked = 0;
    bool shortcutOff = false;
    std::optional<Case> captureError;
    bool failsOtherwise = false;
    std::optional<QString> recognized = QStringLiteral("Read me aloud");
    bool dictationRecording = false;
    int captures = 0;
    int started = 0;
    int finished = 0;
};

TEST_F(AppOnboardingScreenshotServiceTest, ASwitchedOffShortcutStopsBeforeAnyCapture)
{
    shortcutOff = true;
    EXPECT_EQ(attempt(), OnboardingScreenshotResult::shortcutUnavailable);
    EXPECT_EQ(sources, std::vector<QString>{QStringLiteral("onboarding")});
    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(samples.empty());
}

TEST_F(AppOnboardingScreenshotServiceTest, CaptureFailuresGiveTheirResultReportAndSample)
{
    struct Row
    {
        const char* name;
        std::optional<Case> error;
        OnboardingScreenshotResult expected;
        Outcome reported;
        QString phase;
        QString reason;
    };
    const std::vector<Row> rows{
        {"cancelled by the user", Case::userCancelled, OnboardingScreenshotResult::cancelled, Outcome::userCancelled,
         QStringLiteral("cancelled"), QStringLiteral("user_cancelled")},
        {"shortcut disabled", Case::shortcutDisabled, OnboardingScreenshotResult::shortcutUnavailable,
         Outcome::shortcutDisabled, QStringLiteral("failed"), QStringLiteral("shortcut_disabled")},
        {"first likely block", Case::shortcutLikelyBlocked, OnboardingScreenshotResult::failed,
         Outcome::shortcutLikelyBlocked, QStringLiteral("failed"), QStringLiteral("shortcut_likely_blocked")},
        {"second likely block", Case::shortcutLikelyBlocked, OnboardingScreenshotResult::shortcutUnavailable,
         Outcome::shortcutLikelyBlocked, QStringLiteral("failed"), QStringLiteral("shortcut_likely_blocked")},
        {"capture failed", Case::captureFailed, OnboardingScreenshotResult::cancelled, Outcome::otherFailure,
         QStringLiteral("cancelled"), QStringLiteral("<absent>")},
        {"another error", std::nullopt, OnboardingScreenshotResult::cancelled, Outcome::otherFailure,
         QStringLiteral("cancelled"), QStringLiteral("<absent>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        captureError = row.error;
        failsOtherwise = !row.error;
        reports.clear();
        samples.clear();
        EXPECT_EQ(attempt(), row.expected);
        EXPECT_EQ(reports, std::vector<Outcome>{row.reported});
        ASSERT_EQ(samples.size(), 1U);
        EXPECT_EQ(samples[0].phase, row.phase);
        EXPECT_EQ(text(samples[0].attributes, "capture.entrypoint"), QStringLiteral("onboarding"));
        EXPECT_NE(text(samples[0].attributes, "operation.id"), QStringLiteral("<absent>"));
        EXPECT_NE(text(samples[0].attributes, "capture.pipeline_duration_ms"), QStringLiteral("<absent>"));
        EXPECT_EQ(text(samples[0].attributes, "capture.failure_reason"), row.reason);
        EXPECT_EQ(text(samples[0].attributes, "error.type") != QStringLiteral("<absent>"),
                  row.reported == Outcome::otherFailure);
        EXPECT_TRUE(audio->played.empty());
    }
    EXPECT_EQ(text(samples[0].attributes, "capture.consecutive_blocked_count"), QStringLiteral("<absent>"));
}

TEST_F(AppOnboardingScreenshotServiceTest, NoTextOrARecordingDictationPlaysNothing)
{
    recognized = QString();
    EXPECT_EQ(attempt(), OnboardingScreenshotResult::failed);
    EXPECT_EQ(reports, std::vector<Outcome>{Outcome::emptyOCR});
    ASSERT_EQ(samples.size(), 1U);
    EXPECT_EQ(text(samples[0].attributes, "capture.pipeline_outcome"), QStringLiteral("empty_ocr_result"));

    recognized = QStringLiteral("Some words");
    dictationRecording = true;
    reports.clear();
    EXPECT_EQ(attempt(), OnboardingScreenshotResult::failed);
    EXPECT_EQ(captures, 2) << "captured and recognised all the same";
    EXPECT_EQ(reports, std::vector<Outcome>{Outcome::otherFailure});
    EXPECT_EQ(samples.size(), 1U) << "no sample for a dictation refusal";
    EXPECT_TRUE(audio->played.empty());
    EXPECT_EQ(started, 0);
}

TEST_F(AppOnboardingScreenshotServiceTest, AnswersOnceReadingStartsAndFinishesWhenPlaybackIdles)
{
    EXPECT_EQ(attempt(), OnboardingScreenshotResult::success);
    EXPECT_EQ(audio->played, std::vector<QString>{QStringLiteral("Read me aloud")});
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 0) << "idle at subscription is not the end";
    EXPECT_EQ(reports, std::vector<Outcome>{Outcome::ttsStarted});
    ASSERT_EQ(samples.size(), 1U);
    EXPECT_EQ(samples[0].phase, QStringLiteral("completed"));
    EXPECT_EQ(text(samples[0].attributes, "capture.pipeline_outcome"), QStringLiteral("tts_started"));

    audio->publish(AudioState::buffering);
    audio->publish(AudioState::playing);
    runUntilIdle();
    EXPECT_EQ(finished, 0);
    audio->publish(AudioState::idle);
    runUntilIdle();
    EXPECT_EQ(finished, 1);

    EXPECT_EQ(attempt(), OnboardingScreenshotResult::success);
    audio->publish(AudioState::playing);
    runUntilIdle();
    service->stop();
    audio->publish(AudioState::idle);
    runUntilIdle();
    EXPECT_EQ(audio->stops, 1);
    EXPECT_EQ(finished, 1) << "stopped: the finish never comes";
}

} // namespace
} // namespace vorela
