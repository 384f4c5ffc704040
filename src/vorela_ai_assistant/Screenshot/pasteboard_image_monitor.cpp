#include "Screenshot/pasteboard_image_monitor.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Screenshot/screenshot_neighbours.h"
#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Foundation/errors.h"
#include "Foundation/task.h"

namespace vorela::screenshot {

namespace {

namespace shortcut = Platform::ScreenshotShortcut;

std::optional<shortcut::ScreenshotTool> currentTool()
{
    return shortcut::screenshotToolOf(shortcut::currentDesktop());
}

// Seconds in their shortest form ("1.5").
QString secondsText(fdn::Duration duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'g', 15);
}

} // namespace

ClipboardPasteboardReading::ClipboardPasteboardReading(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
    : m_clipboard(std::move(clipboard))
{
}

qint64 ClipboardPasteboardReading::changeCount() const
{
    return m_clipboard->changeCount();
}

QCoro::Task<std::optional<QByteArray>> ClipboardPasteboardReading::data(QByteArray type)
{
    const auto item = co_await m_clipboard->snapshot();
    std::optional<QByteArray> found;
    for (const auto& flavor : item) {
        if (flavor.target == type)
            found = flavor.data;
    }
    co_return found;
}

ScreenshotCaptureWatchVerdict evaluateWatch(ScreenshotCaptureWatchState& state, bool processRunning,
                                            bool overlayVisible, fdn::UptimeInstant startedAt, fdn::UptimeInstant now,
                                            const PasteboardMonitorTiming& timing)
{
    if (processRunning) {
        state.processWasSeen = true;
        state.processDisappearedAt.reset();
    } else if (state.processWasSeen && !state.processDisappearedAt) {
        state.processDisappearedAt = now;
    }
    if (overlayVisible) {
        state.overlayWasSeen = true;
        state.overlayDisappearedAt.reset();
    } else if (state.overlayWasSeen && !state.overlayDisappearedAt) {
        state.overlayDisappearedAt = now;
    }
    if (state.processDisappearedAt && now - *state.processDisappearedAt > timing.disappearanceGrace)
        return ScreenshotCaptureWatchVerdict::teardownSignal;
    if (state.overlayDisappearedAt && now - *state.overlayDisappearedAt > timing.disappearanceGrace)
        return ScreenshotCaptureWatchVerdict::teardownSignal;
    const auto elapsed = now - startedAt;
    if (!state.processWasSeen && !state.overlayWasSeen && elapsed > timing.appearanceTimeout)
        return ScreenshotCaptureWatchVerdict::shortcutLikelyBlocked;
    if (elapsed > timing.safetyNet)
        return ScreenshotCaptureWatchVerdict::teardownSignal;
    return ScreenshotCaptureWatchVerdict::keepWatching;
}

PasteboardImageMonitor::PasteboardImageMonitor(std::shared_ptr<PasteboardReading> pasteboard,
                                               std::function<bool()> processRunning,
                                               std::function<bool()> overlayVisible, fdn::Clock* clock,
                                               PasteboardMonitorTiming timing)
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("PasteboardMonitor")))
    , m_pasteboard(std::move(pasteboard))
    , m_processRunning(std::move(processRunning))
    , m_overlayVisible(std::move(overlayVisible))
    , m_clock(clock ? *clock : fdn::defaultClock())
    , m_timing(timing)
{
    if (!m_processRunning) {
        m_processRunning = [] {
            const auto tool = currentTool();
            return tool && shortcut::isProcessRunning(tool->processNames);
        };
    }
    if (!m_overlayVisible) {
        m_overlayVisible = [] {
            const auto tool = currentTool();
            return tool && shortcut::isWindowVisible(tool->windowClasses);
        };
    }
}

PasteboardImageMonitor::~PasteboardImageMonitor()
{
    m_timer.request_stop();
}

void PasteboardImageMonitor::start(ImageHandler onImage, Handler onCancelled, Handler onShortcutLikelyBlocked)
{
    m_onImage = std::move(onImage);
    m_onCancelled = std::move(onCancelled);
    m_onShortcutLikelyBlocked = std::move(onShortcutLikelyBlocked);
    m_initialChangeCount = m_pasteboard->changeCount();
    m_diagnostics = {};
    m_watchState = {};
    m_startedAt = m_clock.uptimeNow();
    m_watching = true;
    m_timer = std::stop_source();

    // The poll holds the monitor weakly: its owner decides how long it lives.
    std::weak_ptr<PasteboardImageMonitor> weakSelf = weak_from_this();
    auto poll = [weakSelf, token = m_timer.get_token(), interval = m_timing.pollInterval,
                 &clock = m_clock]() -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await clock.sleep(interval, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            auto self = weakSelf.lock();
            if (!self || token.stop_requested())
                co_return;
            co_await self->tick();
        }
    };
    fdn::spawn(fdn::mainExecutor(), std::move(poll));
}

void PasteboardImageMonitor::stopTimer()
{
    m_watching = false;
    m_timer.request_stop();
}

QCoro::Task<void> PasteboardImageMonitor::tick()
{
    if (!m_watching)
        co_return;
    auto image = co_await readCapturedImage();
    if (image) {
        deliver(std::move(*image), false);
        co_return;
    }
    if (!m_startedAt || !m_watching)
        co_return;
    const bool processRunning = m_processRunning();
    const bool overlayVisible = m_overlayVisible();
    const auto now = m_clock.uptimeNow();
    const auto verdict = evaluateWatch(m_watchState, processRunning, overlayVisible, *m_startedAt, now, m_timing);
    if (verdict == ScreenshotCaptureWatchVerdict::keepWatching)
        co_return;
    if (verdict == ScreenshotCaptureWatchVerdict::shortcutLikelyBlocked) {
        m_logger.debug(QStringLiteral("Helper never appeared within ") + secondsText(m_timing.appearanceTimeout)
                       + QStringLiteral("s - treating as shortcut blocked."));
        stopTimer();
        if (m_onShortcutLikelyBlocked)
            m_onShortcutLikelyBlocked();
        co_return;
    }
    auto rescued = co_await readCapturedImage();
    if (rescued) {
        deliver(std::move(*rescued), true);
        co_return;
    }
    m_logger.debug("Capture cancelled - a teardown signal fired (process and/or overlay window gone, or safety-net).");
    stopTimer();
    if (m_onCancelled)
        m_onCancelled();
}

QCoro::Task<std::optional<QImage>> PasteboardImageMonitor::readCapturedImage()
{
    if (m_pasteboard->changeCount() == m_initialChangeCount)
        co_return std::nullopt;
    auto bytes = co_await m_pasteboard->data(QByteArrayLiteral("image/png"));
    if (!bytes)
        bytes = co_await m_pasteboard->data(QByteArrayLiteral("image/tiff"));
    if (bytes) {
        QImage image = QImage::fromData(*bytes);
        if (!image.isNull())
            co_return image;
    }
    m_diagnostics.dataReadRetries += 1;
    const auto attempt = m_diagnostics.dataReadRetries;
    if (attempt == 1 || attempt % 10 == 0) {
        m_logger.debug(QStringLiteral("Pasteboard generation advanced past baseline but no image bytes are readable "
                                      "yet - retrying (attempt ")
                       + QString::number(attempt) + QStringLiteral(")."));
    }
    co_return std::nullopt;
}

void PasteboardImageMonitor::deliver(QImage image, bool rescuedAtTeardown)
{
    m_diagnostics.rescuedAtTeardown = rescuedAtTeardown;
    if (rescuedAtTeardown)
        m_logger.info("Capture rescued at teardown: image found on the final re-check.");
    stopTimer();
    if (m_onImage)
        m_onImage(std::move(image), m_diagnostics);
}

} // namespace vorela::screenshot
