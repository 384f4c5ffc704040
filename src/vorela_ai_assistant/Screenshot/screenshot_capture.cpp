#include "Screenshot/screenshot_capture.h"

#include "LoggingSupport/logging_bootstrap.h"

namespace vorela::screenshot {

QString rawValue(ScreenshotCaptureMethod method)
{
    switch (method) {
    case ScreenshotCaptureMethod::screencaptureProcess:
        return QStringLiteral("screencaptureProcess");
    case ScreenshotCaptureMethod::systemShortcut:
        break;
    }
    return QStringLiteral("systemShortcut");
}

std::optional<ScreenshotCaptureMethod> captureMethodFromRawValue(const QString& text)
{
    for (auto method : {ScreenshotCaptureMethod::screencaptureProcess, ScreenshotCaptureMethod::systemShortcut}) {
        if (text == rawValue(method))
            return method;
    }
    return std::nullopt;
}

ScreenshotCaptureError::ScreenshotCaptureError(Case errorCase, std::int32_t status)
    : m_case(errorCase)
    , m_status(errorCase == Case::captureFailed ? status : 0)
    , m_what(errorDescription().toStdString())
{
}

QString ScreenshotCaptureError::errorDescription() const
{
    switch (m_case) {
    case Case::captureFailed:
        return QStringLiteral("Screenshot capture failed with status ") + QString::number(m_status)
            + QStringLiteral(".");
    case Case::utilityUnavailable:
        return QStringLiteral("Screenshot utility is unavailable.");
    case Case::userCancelled:
        return QStringLiteral("Screenshot capture was cancelled.");
    case Case::fileReadFailed:
        return QStringLiteral("Unable to read captured screenshot.");
    case Case::invalidImageData:
        return QStringLiteral("Captured screenshot data is invalid.");
    case Case::shortcutDisabled:
        return QStringLiteral("The system screenshot shortcut is disabled.");
    case Case::shortcutLikelyBlocked:
        return QStringLiteral("The system screenshot shortcut did not respond - likely blocked.");
    case Case::screenRecordingDenied:
        break;
    }
    return QStringLiteral("Screen recording permission is not granted.");
}

ScreenshotCaptureCoordinator::ScreenshotCaptureCoordinator()
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("ScreenshotCoordinator")))
{
}

void ScreenshotCaptureCoordinator::beginCapture()
{
    std::lock_guard lock(m_lock);
    ++m_captureCount;
    m_logger.debug(QStringLiteral("Capture session started. Active count: ") + QString::number(m_captureCount));
}

void ScreenshotCaptureCoordinator::endCapture()
{
    std::lock_guard lock(m_lock);
    if (m_captureCount > 0)
        --m_captureCount;
    m_logger.debug(QStringLiteral("Capture session ended. Active count: ") + QString::number(m_captureCount));
}

bool ScreenshotCaptureCoordinator::isCaptureInProgress() const
{
    std::lock_guard lock(m_lock);
    return m_captureCount > 0;
}

} // namespace vorela::screenshot
