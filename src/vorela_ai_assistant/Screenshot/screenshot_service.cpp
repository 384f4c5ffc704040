#include "Screenshot/screenshot_service.h"

#include "Screenshot/screenshot_strings.h"

#include "LoggingSupport/logging_bootstrap.h"

#include <QMessageBox>

#include <chrono>

namespace vorela::screenshot {

namespace {

using Clock = std::chrono::steady_clock;
using Case = ScreenshotCaptureError::Case;

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(name);
}

void showDeniedAlertModally()
{
    // The desktop itself offers no capture; there is no privacy setting to send the user to.
    QMessageBox box(QMessageBox::Warning, screenshotString("screenshot.alert.screenRecordingDenied.title"),
                    screenshotString("screenshot.alert.screenRecordingDenied.message"));
    box.addButton(screenshotString("common.dismiss"), QMessageBox::RejectRole);
    box.exec();
}

} // namespace

struct ScreenshotService::Attempt
{
    QUuid operationId;
    QString entrypoint;
    ScreenshotCaptureMethod method = ScreenshotService::defaultMethod;
    Clock::time_point startedAt;
    std::shared_ptr<AppObservability> observability;
};

ScreenshotService::ScreenshotService(CapturerFactory capturerFactory, std::shared_ptr<PasteboardServiceType> pasteboard,
                                     std::shared_ptr<MenuBarMenuDismissing> menuDismisser,
                                     ScreenshotServiceEnvironment environment)
    : m_defaults(*environment.defaults)
    , m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("ScreenshotService")))
    , m_capturerFactory(std::move(capturerFactory))
    , m_pasteboard(std::move(pasteboard))
    , m_injectedMenuDismisser(std::move(menuDismisser))
    , m_environment(std::move(environment))
{
    const auto method = captureMethod();
    m_capturerMethod = method;
    m_screenshotCapturer = m_capturerFactory(method);
    m_logger.debug(QStringLiteral("Initialized with method: ") + rawValue(method));
}

ScreenshotCaptureMethod ScreenshotService::captureMethod() const
{
    const auto stored = m_defaults.string(methodKey);
    const auto method = stored ? captureMethodFromRawValue(*stored) : std::nullopt;
    return method.value_or(defaultMethod);
}

void ScreenshotService::setCaptureMethod(ScreenshotCaptureMethod method)
{
    m_defaults.set(methodKey, rawValue(method));
}

std::shared_ptr<MenuBarMenuDismissing> ScreenshotService::menuDismisser() const
{
    if (m_injectedMenuDismisser)
        return m_injectedMenuDismisser;
    return m_environment.registeredMenuDismisser();
}

void ScreenshotService::showScreenRecordingDeniedAlert()
{
    if (m_environment.showScreenRecordingDeniedAlert)
        m_environment.showScreenRecordingDeniedAlert();
    else
        showDeniedAlertModally();
}

std::shared_ptr<AppObservability> ScreenshotService::observability()
{
    if (!m_observability) {
        m_observability = m_environment.observability();
    }
    return m_observability;
}

void ScreenshotService::prepareCapture()
{
    if (m_capturerMethod == ScreenshotCaptureMethod::screencaptureProcess && m_screenshotCapturer)
        m_screenshotCapturer->prepare();
}

void ScreenshotService::dropPreparedCapture()
{
    if (m_screenshotCapturer)
        m_screenshotCapturer->dropPrepared();
}

QCoro::Task<QImage> ScreenshotService::captureScreenshot(QUuid operationId, QString entrypoint)
{
    Attempt attempt = beginAttempt(operationId, std::move(entrypoint));

    auto snapshot = co_await m_pasteboard->snapshotItems();
    const qint64 changeCountBefore = m_pasteboard->changeCount();
    std::shared_ptr<ScreenshotCapturing> capturer = m_screenshotCapturer;
    if (!snapshot && m_capturerMethod == ScreenshotCaptureMethod::systemShortcut) {
        // The shortcut leaves its picture on the clipboard, and what could not be read whole
        // could not be given back: our capture tool leaves the clipboard alone.
        m_logger.warning(
            QStringLiteral("The clipboard could not be read whole before the capture; using the capture tool."));
        if (!m_captureToolFallback)
            m_captureToolFallback = m_capturerFactory(ScreenshotCaptureMethod::screencaptureProcess);
        capturer = m_captureToolFallback;
        attempt.method = ScreenshotCaptureMethod::screencaptureProcess;
        m_screenshotCapturer->dropPrepared();
    }
    if (auto dismisser = menuDismisser())
        dismisser->dismissMenu();

    std::optional<ScreenshotCaptureResult> result;
    std::exception_ptr failure;
    try {
        auto captured = co_await capturer->captureInteractiveImage();
        result = std::move(captured);
    } catch (...) {
        failure = std::current_exception();
    }

    const bool alertDue = reportOutcome(attempt, result ? &*result : nullptr, failure);
    if (alertDue)
        showScreenRecordingDeniedAlert();

    // The shortcut capture leaves its picture on the clipboard: give the user theirs back.
    const qint64 changeCountAfter = m_pasteboard->changeCount();
    if (changeCountAfter != changeCountBefore) {
        if (snapshot)
            co_await m_pasteboard->writeItems(std::move(*snapshot));
        else
            m_logger.warning(QStringLiteral("The clipboard could not be read whole before the capture; not restored."));
    }

    if (failure)
        std::rethrow_exception(failure);
    co_return result->image;
}

ScreenshotService::Attempt ScreenshotService::beginAttempt(const QUuid& operationId, QString entrypoint)
{
    m_logger.debug(QStringLiteral("Requesting screenshot capture via ") + rawValue(captureMethod())
                   + QStringLiteral("..."));
    Attempt attempt;
    attempt.operationId = operationId;
    attempt.entrypoint = std::move(entrypoint);
    attempt.startedAt = Clock::now();
    attempt.observability = observability();
    // The method reported is read again here; the capturer stays the one made at construction.
    attempt.method = captureMethod();
    return attempt;
}

bool ScreenshotService::reportOutcome(const Attempt& attempt, const ScreenshotCaptureResult* result,
                                      std::exception_ptr failure)
{
    if (result && m_environment.latencyTracker)
        m_environment.latencyTracker->start();
    const qint64 durationMs = wholeMilliseconds(Clock::now() - attempt.startedAt);
    TelemetryAttributes base{
        {key("operation.id"), operationIdText(attempt.operationId)},
        {key("capture.entrypoint"), attempt.entrypoint},
        {key("capture.method"), rawValue(attempt.method)},
        {key("capture.duration_ms"), durationMs},
    };
    TelemetryAttributes attributes = base;
    TelemetryAttributes sampleAttributes = base;
    QString outcome;
    std::optional<QString> phase;
    bool alertDue = false;

    if (result) {
        m_logger.debug("Screenshot captured successfully.");
        outcome = QStringLiteral("success");
        attributes[key("capture.image_width_px")] = qint64(result->image.width());
        attributes[key("capture.image_height_px")] = qint64(result->image.height());
        if (result->diagnostics) {
            attributes[key("capture.data_read_retries")] = qint64(result->diagnostics->dataReadRetries);
            attributes[key("capture.recovered")] = result->diagnostics->rescuedAtTeardown;
        }
        phase = QStringLiteral("completed");
    } else {
        outcome = QStringLiteral("failure");
        phase = QStringLiteral("failed");
        std::optional<QString> reason;
        try {
            std::rethrow_exception(failure);
        } catch (const ScreenshotCaptureError& error) {
            switch (error.errorCase()) {
            case Case::userCancelled:
                outcome = QStringLiteral("cancelled");
                phase.reset();
                break;
            case Case::shortcutDisabled:
                m_logger.error("System screenshot shortcut is disabled - caller will surface the disclaimer banner.");
                reason = QStringLiteral("shortcut_disabled");
                break;
            case Case::shortcutLikelyBlocked:
                m_logger.error("System screenshot helper never launched - shortcut likely blocked.");
                reason = QStringLiteral("shortcut_likely_blocked");
                break;
            case Case::screenRecordingDenied:
                m_logger.error("Screen recording permission denied.");
                reason = QStringLiteral("screen_recording_denied");
                alertDue = true;
                break;
            case Case::captureFailed:
                reason = QStringLiteral("capture_failed_") + QString::number(error.status());
                break;
            case Case::utilityUnavailable:
            case Case::fileReadFailed:
            case Case::invalidImageData:
                attributes[key("error.type")] = shortErrorTypeName(error);
                break;
            }
        } catch (const std::exception& error) {
            attributes[key("error.type")] = shortErrorTypeName(error);
        } catch (...) {
            attributes[key("error.type")] = QStringLiteral("unknown");
        }
        if (reason)
            attributes[key("capture.failure_reason")] = *reason;
        sampleAttributes = attributes;
    }
    attributes[key("capture.outcome")] = outcome;

    if (attempt.observability) {
        const auto scope = attempt.observability->makeScope(TelemetryFeatureArea::screenshotOCR);
        scope.emit({TelemetryEventName("screenshot.captured"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                    TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                   attributes);
    }
    if (phase && m_environment.recordResourceSample) {
        m_environment.recordResourceSample(QStringLiteral("screenshot_capture"), *phase,
                                           TelemetryFeatureArea::screenshotOCR, sampleAttributes, attempt.observability,
                                           std::nullopt);
    }
    return alertDue;
}

} // namespace vorela::screenshot
