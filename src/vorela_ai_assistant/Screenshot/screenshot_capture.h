// The capture side's vocabulary: the two capture methods, a capture's result and errors, the
// capturer contract and the process-wide count of capture sessions.
#pragma once

#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QString>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace vorela::screenshot {

enum class ScreenshotCaptureMethod { screencaptureProcess, systemShortcut };

QString rawValue(ScreenshotCaptureMethod method);
// Only the exact names; anything else is no method.
std::optional<ScreenshotCaptureMethod> captureMethodFromRawValue(const QString& text);

// What the shortcut capture can tell about how it got its picture.
struct ScreenshotCaptureDiagnostics
{
    std::int64_t dataReadRetries = 0;
    bool rescuedAtTeardown = false;

    bool operator==(const ScreenshotCaptureDiagnostics&) const = default;
};

struct ScreenshotCaptureResult
{
    QImage image;
    std::optional<ScreenshotCaptureDiagnostics> diagnostics;
};

class ScreenshotCaptureError : public std::exception
{
public:
    enum class Case {
        captureFailed,
        utilityUnavailable,
        userCancelled,
        fileReadFailed,
        invalidImageData,
        shortcutDisabled,
        shortcutLikelyBlocked,
        screenRecordingDenied,
    };

    explicit ScreenshotCaptureError(Case errorCase, std::int32_t status = 0);
    static ScreenshotCaptureError captureFailed(std::int32_t status)
    {
        return ScreenshotCaptureError(Case::captureFailed, status);
    }

    Case errorCase() const { return m_case; }
    // Meaningful with `captureFailed` only.
    std::int32_t status() const { return m_status; }
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const ScreenshotCaptureError& other) const
    {
        return m_case == other.m_case && (m_case != Case::captureFailed || m_status == other.m_status);
    }

private:
    Case m_case;
    std::int32_t m_status;
    std::string m_what;
};

class ScreenshotCapturing
{
public:
    virtual ~ScreenshotCapturing() = default;
    // Lets the user pick a region and returns its picture; throws ScreenshotCaptureError or
    // whatever the capturer passes through.
    virtual QCoro::Task<ScreenshotCaptureResult> captureInteractiveImage() = 0;
    // A capture may follow: what does not depend on it being asked for may be made ready now,
    // unseen, for the next captureInteractiveImage. Nothing by default.
    virtual void prepare() {}
    // What prepare made will not be used: it ends unseen.
    virtual void dropPrepared() {}
};

// How many capture sessions have begun and not ended, from any thread.
class ScreenshotCaptureCoordinator
{
public:
    void beginCapture();
    // Never below 0.
    void endCapture();
    bool isCaptureInProgress() const;

    ScreenshotCaptureCoordinator();

private:
    fdn::Logger m_logger;
    mutable std::mutex m_lock;
    long m_captureCount = 0;
};

} // namespace vorela::screenshot
