// Waits for the picture the desktop's screenshot tool puts on the clipboard after its shortcut
// was pressed for the user. Five times a second it looks for a new image and checks whether the
// tool's process and window are there, and ends with exactly one outcome: the image, a
// cancellation (the tool went away without one, or 30 s passed), or a likely blocked shortcut
// (the tool never showed up).
#pragma once

#include "Screenshot/screenshot_capture.h"

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela::screenshot {

class PasteboardReading
{
public:
    virtual ~PasteboardReading() = default;
    virtual qint64 changeCount() const = 0;
    // The bytes stored under a type ("image/png"), or nothing.
    virtual QCoro::Task<std::optional<QByteArray>> data(QByteArray type) = 0;
};

// The desktop clipboard; a read takes the current item with every type.
class ClipboardPasteboardReading final : public PasteboardReading
{
public:
    explicit ClipboardPasteboardReading(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard);
    qint64 changeCount() const override;
    QCoro::Task<std::optional<QByteArray>> data(QByteArray type) override;

private:
    std::shared_ptr<Platform::Clipboard::Clipboard> m_clipboard;
};

struct ScreenshotCaptureWatchState
{
    bool processWasSeen = false;
    std::optional<fdn::UptimeInstant> processDisappearedAt;
    bool overlayWasSeen = false;
    std::optional<fdn::UptimeInstant> overlayDisappearedAt;

    bool operator==(const ScreenshotCaptureWatchState&) const = default;
};

enum class ScreenshotCaptureWatchVerdict { keepWatching, teardownSignal, shortcutLikelyBlocked };

struct PasteboardMonitorTiming
{
    fdn::Duration pollInterval = std::chrono::milliseconds(200);
    fdn::Duration disappearanceGrace = std::chrono::milliseconds(500);
    fdn::Duration appearanceTimeout = std::chrono::milliseconds(1500);
    fdn::Duration safetyNet = std::chrono::seconds(30);
};

// One evaluation of the watch; all comparisons strict.
ScreenshotCaptureWatchVerdict evaluateWatch(ScreenshotCaptureWatchState& state, bool processRunning,
                                            bool overlayVisible, fdn::UptimeInstant startedAt, fdn::UptimeInstant now,
                                            const PasteboardMonitorTiming& timing = {});

class PasteboardImageMonitor final : public std::enable_shared_from_this<PasteboardImageMonitor>
{
public:
    using ImageHandler = std::function<void(QImage, ScreenshotCaptureDiagnostics)>;
    using Handler = std::function<void()>;

    // Absent arguments: the current desktop's screenshot tool probes, the default clock.
    explicit PasteboardImageMonitor(std::shared_ptr<PasteboardReading> pasteboard,
                                    std::function<bool()> processRunning = {},
                                    std::function<bool()> overlayVisible = {}, fdn::Clock* clock = nullptr,
                                    PasteboardMonitorTiming timing = {});
    ~PasteboardImageMonitor();

    // Takes the baseline and starts polling on the main executor; once per monitor.
    void start(ImageHandler onImage, Handler onCancelled, Handler onShortcutLikelyBlocked);
    // One poll.
    QCoro::Task<void> tick();
    // An image, when the clipboard changed since the baseline and holds one; else counts a retry.
    QCoro::Task<std::optional<QImage>> readCapturedImage();

    const ScreenshotCaptureDiagnostics& diagnostics() const { return m_diagnostics; }
    const ScreenshotCaptureWatchState& watchState() const { return m_watchState; }
    bool isWatching() const { return m_watching; }

private:
    void deliver(QImage image, bool rescuedAtTeardown);
    void stopTimer();

    fdn::Logger m_logger;
    std::shared_ptr<PasteboardReading> m_pasteboard;
    std::function<bool()> m_processRunning;
    std::function<bool()> m_overlayVisible;
    fdn::Clock& m_clock;
    PasteboardMonitorTiming m_timing;
    bool m_watching = false;
    std::stop_source m_timer;
    qint64 m_initialChangeCount = 0;
    ScreenshotCaptureDiagnostics m_diagnostics;
    ImageHandler m_onImage;
    Handler m_onCancelled;
    Handler m_onShortcutLikelyBlocked;
    ScreenshotCaptureWatchState m_watchState;
    std::optional<fdn::UptimeInstant> m_startedAt;
};

} // namespace vorela::screenshot
