#include "Screenshot/screenshot_neighbours.h"

#include "Telemetry/Service/process_resource_sampling.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/serial_queue.h"

#include <QDateTime>

namespace vorela::screenshot {

SystemPasteboardService::SystemPasteboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
    : m_clipboard(std::move(clipboard))
    , m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("PasteboardService")))
{
}

qint64 SystemPasteboardService::changeCount() const
{
    return m_clipboard->changeCount();
}

QCoro::Task<PasteboardSnapshot> SystemPasteboardService::snapshotItems()
{
    auto item = co_await m_clipboard->snapshot();
    co_return item;
}

QCoro::Task<void> SystemPasteboardService::writeItems(PasteboardSnapshot snapshot)
{
    const auto count = snapshot.size();
    co_await m_clipboard->write(std::move(snapshot));
    m_logger.debug(QStringLiteral("Restored ") + QString::number(count) + QStringLiteral(" clipboard types."));
}

std::shared_ptr<Platform::Clipboard::Clipboard> sessionClipboard()
{
    // Never destroyed: its thread must outlive the application object; the process's shutdown
    // sequence stops it.
    static auto* clipboard = new std::shared_ptr<Platform::Clipboard::Clipboard>(
        Platform::Clipboard::X11Clipboard::create());
    return *clipboard;
}

LatencyTracker& LatencyTracker::shared()
{
    static LatencyTracker tracker;
    return tracker;
}

void LatencyTracker::start()
{
    std::lock_guard lock(m_lock);
    m_startedAt = std::chrono::steady_clock::now();
}

std::optional<std::chrono::nanoseconds> LatencyTracker::complete()
{
    std::lock_guard lock(m_lock);
    if (!m_startedAt)
        return std::nullopt;
    const auto elapsed = std::chrono::steady_clock::now() - *std::exchange(m_startedAt, std::nullopt);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

bool LatencyTracker::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_startedAt.has_value();
}

QString operationIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qint64 wholeMilliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

QString shortErrorTypeName(const std::exception& error)
{
    const QString full = errorTypeName(error);
    const auto cut = full.lastIndexOf(QStringLiteral("::"));
    return cut < 0 ? full : full.mid(cut + 2);
}

} // namespace vorela::screenshot
