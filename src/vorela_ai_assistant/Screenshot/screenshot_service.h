// The one object the rest of the system asks for a picture of part of the screen: it picks the
// capture method from a user default, closes the status menu, captures, reports each outcome to
// telemetry and gives the user their clipboard back.
#pragma once

#include "Screenshot/screenshot_capture.h"
#include "Screenshot/screenshot_neighbours.h"
#include "PerceivedLatency/latency_tracker.h"

#include "Foundation/log.h"
#include "Foundation/user_defaults.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QUuid>

#include <functional>
#include <memory>

namespace vorela::screenshot {

class ScreenshotServiceProtocol
{
public:
    virtual ~ScreenshotServiceProtocol() = default;
    virtual ScreenshotCaptureMethod captureMethod() const = 0;
    virtual void setCaptureMethod(ScreenshotCaptureMethod method) = 0;
    virtual QCoro::Task<QImage> captureScreenshot(QUuid operationId, QString entrypoint) = 0;
    // A capture may follow: its capturer makes ready what it can, unseen (nothing by default).
    virtual void prepareCapture() {}
    // What prepareCapture made ends unseen.
    virtual void dropPreparedCapture() {}
};

using CapturerFactory = std::function<std::shared_ptr<ScreenshotCapturing>(ScreenshotCaptureMethod)>;

// The capturer of each method: the capture tool or the desktop's screenshot shortcut, whose
// sessions `coordinator` counts and whose picture is watched for on `clipboard`.
std::shared_ptr<ScreenshotCapturing> makeCapturer(ScreenshotCaptureMethod method,
                                                  ScreenshotCaptureCoordinator& coordinator,
                                                  std::shared_ptr<Platform::Clipboard::Clipboard> clipboard);

// Where the service reaches the rest of the process; tests replace any of it.
struct ScreenshotServiceEnvironment
{
    // Required: where the capture method is kept, the application's own settings store.
    fdn::UserDefaults* defaults = nullptr;
    // Asked for on first use; required.
    std::function<std::shared_ptr<AppObservability>()> observability;
    ResourceSampleRecorder recordResourceSample = defaultResourceSampleRecorder();
    // Modal: returns once the user has answered.
    std::function<void()> showScreenRecordingDeniedAlert;
    // Used at each capture unless a dismisser was given to the service; required without one.
    std::function<std::shared_ptr<MenuBarMenuDismissing>()> registeredMenuDismisser;
    // Started by each successful capture; the first audio of its reading completes it. Absent:
    // nothing measures.
    readaloud::LatencyTrackerCore* latencyTracker = nullptr;
};

class ScreenshotService final : public ScreenshotServiceProtocol
{
public:
    static inline const QString methodKey = QStringLiteral("ScreenshotService.CaptureMethod");
    // Where nothing valid is stored. Many Linux desktops have no area-screenshot-to-clipboard
    // binding, so our own capture tool is the default here.
    static constexpr ScreenshotCaptureMethod defaultMethod = ScreenshotCaptureMethod::screencaptureProcess;

    ScreenshotService(CapturerFactory capturerFactory, std::shared_ptr<PasteboardServiceType> pasteboard,
                      std::shared_ptr<MenuBarMenuDismissing> menuDismisser, ScreenshotServiceEnvironment environment);

    // Read afresh from the defaults at every call.
    ScreenshotCaptureMethod captureMethod() const override;
    // Stores the method; the capturer made at construction stays in use.
    void setCaptureMethod(ScreenshotCaptureMethod method) override;
    // The captured picture; fails with the capturer's error, unchanged.
    QCoro::Task<QImage> captureScreenshot(QUuid operationId, QString entrypoint) override;
    // Only our capture tool prepares: the desktop's shortcut would show its own overlay at once.
    void prepareCapture() override;
    void dropPreparedCapture() override;

    std::shared_ptr<MenuBarMenuDismissing> menuDismisser() const;
    void showScreenRecordingDeniedAlert();

private:
    struct Attempt;
    std::shared_ptr<AppObservability> observability();
    Attempt beginAttempt(const QUuid& operationId, QString entrypoint);
    // Logs, records the event and the resource sample; true when the alert is due.
    bool reportOutcome(const Attempt& attempt, const ScreenshotCaptureResult* result, std::exception_ptr failure);

    fdn::UserDefaults& m_defaults;
    fdn::Logger m_logger;
    CapturerFactory m_capturerFactory;
    ScreenshotCaptureMethod m_capturerMethod = defaultMethod;
    std::shared_ptr<ScreenshotCapturing> m_screenshotCapturer;
    // Our capture tool, made when the shortcut capture cannot be given back the clipboard.
    std::shared_ptr<ScreenshotCapturing> m_captureToolFallback;
    std::shared_ptr<PasteboardServiceType> m_pasteboard;
    std::shared_ptr<MenuBarMenuDismissing> m_injectedMenuDismisser;
    ScreenshotServiceEnvironment m_environment;
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela::screenshot
