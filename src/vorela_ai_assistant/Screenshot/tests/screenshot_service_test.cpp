#include "Screenshot/screenshot_service.h"

#include "screenshot_test_support.h"

#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::screenshot;
using namespace vorela::screenshot::testing;
using Case = ScreenshotCaptureError::Case;

namespace {

// Answers each capture with the next scripted outcome; may touch the clipboard meanwhile.
class ScriptedCapturer final : public ScreenshotCapturing
{
public:
    QCoro::Task<ScreenshotCaptureResult> captureInteractiveImage() override
    {
        ++calls;
        if (clipboardTouch)
            clipboardTouch();
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }

    int calls = 0;
    ScreenshotCaptureResult result{QImage(40, 20, QImage::Format_RGB32), std::nullopt};
    std::exception_ptr failure;
    std::function<void()> clipboardTouch;
};

class CountingDismisser final : public MenuBarMenuDismissing
{
public:
    void dismissMenu() override { ++dismissals; }
    int dismissals = 0;
};

class ScreenshotServiceTest : public ::testing::Test
{
protected:
    std::unique_ptr<ScreenshotService> makeService()
    {
        ScreenshotServiceEnvironment environment;
        environment.defaults = defaults.get();
        environment.observability = telemetry.provider();
        environment.recordResourceSample = telemetry.recorder();
        environment.showScreenRecordingDeniedAlert = [this] { ++alerts; };
        environment.latencyTracker = &latency;
        return std::make_unique<ScreenshotService>(
            [this](ScreenshotCaptureMethod method) -> std::shared_ptr<ScreenshotCapturing> {
                madeFor.push_back(method);
                if (method == ScreenshotCaptureMethod::screencaptureProcess && captureTool)
                    return captureTool;
                return capturer;
            },
            pasteboard, dismisser, environment);
    }

    const TelemetryEvent& onlyEvent()
    {
        EXPECT_EQ(telemetry.recording->events.size(), 1u);
        return telemetry.recording->events.back();
    }

    Telemetry telemetry;
    readaloud::LatencyTrackerCore latency{std::chrono::seconds(10), [] { return fdn::ContinuousInstant{}; }};
    std::shared_ptr<ScriptedCapturer> capturer = std::make_shared<ScriptedCapturer>();
    // When set, the capturer of our capture tool (else `capturer` serves every method).
    std::shared_ptr<ScriptedCapturer> captureTool;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<CountingDismisser> dismisser = std::make_shared<CountingDismisser>();
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::vector<ScreenshotCaptureMethod> madeFor;
    int alerts = 0;
    const QUuid operationId = QUuid::fromString(QStringLiteral("{6f1c1f0e-0b7a-4d4e-9f3a-2a8b1c9d0e11}"));
};

} // namespace

TEST(ScreenshotCaptureMethodTest, OnlyExactNamesAreMethods)
{
    EXPECT_EQ(captureMethodFromRawValue(QStringLiteral("systemShortcut")), ScreenshotCaptureMethod::systemShortcut);
    EXPECT_EQ(captureMethodFromRawValue(QStringLiteral("screencaptureProcess")),
              ScreenshotCaptureMethod::screencaptureProcess);
    for (const char* other : {"", "screenRecording", "SystemShortcut", " systemShortcut"})
        EXPECT_EQ(captureMethodFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(ScreenshotCaptureErrorTest, DescriptionsAndStatus)
{
    EXPECT_EQ(ScreenshotCaptureError::captureFailed(2).errorDescription(),
              QStringLiteral("Screenshot capture failed with status 2."));
    EXPECT_EQ(ScreenshotCaptureError(Case::shortcutLikelyBlocked).errorDescription(),
              QStringLiteral("The system screenshot shortcut did not respond - likely blocked."));
    EXPECT_STREQ(ScreenshotCaptureError(Case::userCancelled).what(), "Screenshot capture was cancelled.");
}

TEST(ScreenshotCaptureCoordinatorTest, CountsNestedSessionsAndNeverGoesBelowZero)
{
    ScreenshotCaptureCoordinator coordinator;
    coordinator.endCapture();
    EXPECT_FALSE(coordinator.isCaptureInProgress());
    coordinator.beginCapture();
    coordinator.beginCapture();
    coordinator.endCapture();
    EXPECT_TRUE(coordinator.isCaptureInProgress());
    coordinator.endCapture();
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}

TEST_F(ScreenshotServiceTest, TheCapturerIsMadeOnceForTheMethodStoredAtConstruction)
{
    struct Row
    {
        std::optional<const char*> stored;
        ScreenshotCaptureMethod expected;
    };
    const Row rows[] = {
        {std::nullopt, ScreenshotService::defaultMethod},
        {"", ScreenshotService::defaultMethod},
        {"screenRecording", ScreenshotService::defaultMethod},
        {"systemShortcut", ScreenshotCaptureMethod::systemShortcut},
        {"screencaptureProcess", ScreenshotCaptureMethod::screencaptureProcess},
    };
    for (const auto& row : rows) {
        madeFor.clear();
        if (row.stored)
            defaults->set(ScreenshotService::methodKey, QString::fromLatin1(*row.stored));
        else
            defaults->remove(ScreenshotService::methodKey);
        auto service = makeService();
        ASSERT_EQ(madeFor.size(), 1u);
        EXPECT_EQ(madeFor.front(), row.expected) << (row.stored ? *row.stored : "<missing>");
    }
}

TEST_F(ScreenshotServiceTest, ASuccessReportsTheMethodReadAtCaptureTimeAndStartsTheLatencyMeasurement)
{
    defaults->set(ScreenshotService::methodKey, QStringLiteral("systemShortcut"));
    auto service = makeService();
    defaults->set(ScreenshotService::methodKey, QStringLiteral("screencaptureProcess"));
    const QImage image = fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));

    EXPECT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(madeFor, (std::vector{ScreenshotCaptureMethod::systemShortcut}));
    EXPECT_EQ(dismisser->dismissals, 1);
    EXPECT_TRUE(latency.isPending());
    const auto& event = onlyEvent();
    EXPECT_EQ(event.name().rawValue, QStringLiteral("screenshot.captured"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::screenshotOCR);
    EXPECT_EQ(event.sessionId(), std::nullopt);
    const auto& a = event.attributes();
    EXPECT_EQ(text(a, "operation.id"), QStringLiteral("6F1C1F0E-0B7A-4D4E-9F3A-2A8B1C9D0E11"));
    EXPECT_EQ(text(a, "capture.entrypoint"), QStringLiteral("shortcut"));
    EXPECT_EQ(text(a, "capture.method"), QStringLiteral("screencaptureProcess"));
    EXPECT_EQ(text(a, "capture.outcome"), QStringLiteral("success"));
    EXPECT_EQ(*attribute(a, "capture.image_width_px"), TelemetryValue(40));
    EXPECT_EQ(*attribute(a, "capture.image_height_px"), TelemetryValue(20));
    EXPECT_NE(attribute(a, "capture.duration_ms"), nullptr);
    EXPECT_EQ(attribute(a, "capture.data_read_retries"), nullptr);
    ASSERT_EQ(telemetry.samples.size(), 1u);
    EXPECT_EQ(telemetry.samples[0].operation, QStringLiteral("screenshot_capture"));
    EXPECT_EQ(telemetry.samples[0].phase, QStringLiteral("completed"));
    EXPECT_EQ(telemetry.samples[0].attributes.size(), 4u);
}

TEST_F(ScreenshotServiceTest, DiagnosticsOfTheShortcutCaptureAreReported)
{
    capturer->result.diagnostics = ScreenshotCaptureDiagnostics{2, true};
    auto service = makeService();
    fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("onboarding")));
    const auto& a = onlyEvent().attributes();
    EXPECT_EQ(*attribute(a, "capture.data_read_retries"), TelemetryValue(2));
    EXPECT_EQ(*attribute(a, "capture.recovered"), TelemetryValue(true));
}

TEST_F(ScreenshotServiceTest, EachFailureIsReportedWithItsReasonAndRethrownUnchanged)
{
    struct Row
    {
        const char* name;
        std::exception_ptr failure;
        const char* outcome;
        const char* reason;
        const char* errorType;
        const char* samplePhase; // null: no sample
        int alerts;
    };
    const Row rows[] = {
        {"cancelled", std::make_exception_ptr(ScreenshotCaptureError(Case::userCancelled)), "cancelled", "<none>",
         "<none>", nullptr, 0},
        {"disabled", std::make_exception_ptr(ScreenshotCaptureError(Case::shortcutDisabled)), "failure",
         "shortcut_disabled", "<none>", "failed", 0},
        {"blocked", std::make_exception_ptr(ScreenshotCaptureError(Case::shortcutLikelyBlocked)), "failure",
         "shortcut_likely_blocked", "<none>", "failed", 0},
        {"denied", std::make_exception_ptr(ScreenshotCaptureError(Case::screenRecordingDenied)), "failure",
         "screen_recording_denied", "<none>", "failed", 1},
        {"status 2", std::make_exception_ptr(ScreenshotCaptureError::captureFailed(2)), "failure", "capture_failed_2",
         "<none>", "failed", 0},
        {"invalid data", std::make_exception_ptr(ScreenshotCaptureError(Case::invalidImageData)), "failure", "<none>",
         "ScreenshotCaptureError", "failed", 0},
        {"other error", std::make_exception_ptr(std::runtime_error("launch")), "failure", "<none>", "runtime_error",
         "failed", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        telemetry.recording->events.clear();
        telemetry.samples.clear();
        alerts = 0;
        capturer->failure = row.failure;
        auto service = makeService();
        std::exception_ptr thrown;
        try {
            fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));
        } catch (...) {
            thrown = std::current_exception();
        }
        ASSERT_TRUE(thrown);
        try {
            std::rethrow_exception(thrown);
        } catch (const ScreenshotCaptureError& error) {
            try {
                std::rethrow_exception(row.failure);
            } catch (const ScreenshotCaptureError& expected) {
                EXPECT_EQ(error, expected);
            }
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "launch");
        }
        const auto& a = onlyEvent().attributes();
        EXPECT_EQ(text(a, "capture.outcome"), QString::fromLatin1(row.outcome));
        EXPECT_EQ(text(a, "capture.failure_reason"), QString::fromLatin1(row.reason));
        EXPECT_EQ(text(a, "error.type"), QString::fromLatin1(row.errorType));
        EXPECT_EQ(alerts, row.alerts);
        if (row.samplePhase) {
            ASSERT_EQ(telemetry.samples.size(), 1u);
            EXPECT_EQ(telemetry.samples[0].phase, QString::fromLatin1(row.samplePhase));
            EXPECT_EQ(attribute(telemetry.samples[0].attributes, "capture.outcome"), nullptr);
        } else {
            EXPECT_TRUE(telemetry.samples.empty());
        }
    }
}

TEST_F(ScreenshotServiceTest, TheClipboardIsGivenBackOnlyWhenItChangedAlsoAfterAFailure)
{
    const Platform::Clipboard::ClipboardItem saved{{"text/plain", "the user's text", {}, 8},
                                                   {"x-special/marker", "kept", {}, 8}};
    pasteboard->item = saved;
    auto service = makeService();

    fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));
    EXPECT_TRUE(pasteboard->writes.empty());

    capturer->clipboardTouch = [this] {
        pasteboard->item = {{"image/png", "picture", {}, 8}};
        ++pasteboard->count;
    };
    capturer->failure = std::make_exception_ptr(ScreenshotCaptureError(Case::userCancelled));
    EXPECT_THROW(fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut"))),
                 ScreenshotCaptureError);
    ASSERT_EQ(pasteboard->writes.size(), 1u);
    EXPECT_EQ(pasteboard->item, saved);
}

TEST_F(ScreenshotServiceTest, AClipboardThatCouldNotBeReadWholeIsNotOverwrittenWithAPartialCopy)
{
    pasteboard->readable = false;
    pasteboard->item = {{"text/plain", "held by an owner that does not answer", {}, 8}};
    capturer->clipboardTouch = [this] {
        pasteboard->item = {{"image/png", "picture", {}, 8}};
        ++pasteboard->count;
    };
    auto service = makeService();

    const QImage image = fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));

    EXPECT_EQ(image.size(), QSize(40, 20));
    EXPECT_TRUE(pasteboard->writes.empty());
}

TEST_F(ScreenshotServiceTest, TheShortcutCaptureGivesWayToTheCaptureToolWhileTheClipboardCannotBeReadWhole)
{
    const Platform::Clipboard::ClipboardItem held{{"text/plain", "held by an owner that does not answer", {}, 8}};
    defaults->set(ScreenshotService::methodKey, QStringLiteral("systemShortcut"));
    captureTool = std::make_shared<ScriptedCapturer>();
    captureTool->result.image = QImage(30, 10, QImage::Format_RGB32);
    pasteboard->item = held;
    capturer->clipboardTouch = [this] {
        pasteboard->item = {{"image/png", "picture", {}, 8}};
        ++pasteboard->count;
    };
    auto service = makeService();

    pasteboard->readable = false;
    const QImage first = fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));
    EXPECT_EQ(first.size(), QSize(30, 10));
    EXPECT_EQ(capturer->calls, 0);
    EXPECT_EQ(pasteboard->item, held);
    EXPECT_EQ(text(onlyEvent().attributes(), "capture.method"), QStringLiteral("screencaptureProcess"));

    // Once the clipboard reads whole again, the shortcut captures and the clipboard is given back.
    pasteboard->readable = true;
    fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut")));
    EXPECT_EQ(capturer->calls, 1);
    EXPECT_EQ(captureTool->calls, 1);
    EXPECT_EQ(pasteboard->item, held);
    EXPECT_EQ(madeFor,
              (std::vector{ScreenshotCaptureMethod::systemShortcut, ScreenshotCaptureMethod::screencaptureProcess}));
}

TEST_F(ScreenshotServiceTest, AFailedCaptureStartsNoLatencyMeasurement)
{
    capturer->failure = std::make_exception_ptr(ScreenshotCaptureError(Case::userCancelled));
    auto service = makeService();

    EXPECT_THROW(fdn::testing::runTask(service->captureScreenshot(operationId, QStringLiteral("shortcut"))),
                 ScreenshotCaptureError);

    EXPECT_FALSE(latency.isPending());
}
