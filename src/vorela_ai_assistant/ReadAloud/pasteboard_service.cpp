#include "ReadAloud/pasteboard_service.h"

namespace vorela::readaloud {

namespace {

QString largeSnapshotLine(qint64 total)
{
    return QStringLiteral("Large pasteboard snapshot taken during extraction fallback: ") + QString::number(total)
        + QStringLiteral(" bytes.");
}

} // namespace

SystemPasteboardService::SystemPasteboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard,
                                                 fdn::Logger logger)
    : m_clipboard(std::move(clipboard))
    , m_logger(std::move(logger))
{
}

qint64 SystemPasteboardService::changeCount() const
{
    return m_clipboard->changeCount();
}

QCoro::Task<std::optional<PasteboardSnapshot>> SystemPasteboardService::snapshotItems()
{
    const std::optional<Platform::Clipboard::ClipboardItem> item = co_await m_clipboard->completeSnapshot();
    if (!item)
        co_return std::nullopt;
    PasteboardSnapshot snapshot;
    if (item->empty())
        co_return snapshot;
    qint64 total = 0;
    for (const Platform::Clipboard::ClipboardFlavor& flavor : *item)
        total += flavor.data.size();
    if (total > largeSnapshotBytes)
        m_logger.warning(largeSnapshotLine(total));
    snapshot.push_back(*item);
    co_return snapshot;
}

QCoro::Task<void> SystemPasteboardService::writeItems(PasteboardSnapshot snapshot)
{
    // X holds one item: the first is the clipboard's content.
    Platform::Clipboard::ClipboardItem item;
    if (!snapshot.empty())
        item = std::move(snapshot.front());
    co_await m_clipboard->restore(std::move(item));
}

QCoro::Task<Platform::Clipboard::GuardOutcome> SystemPasteboardService::guardSnapshot(PasteboardSnapshot snapshot)
{
    if (snapshot.empty() || snapshot.front().empty())
        co_return Platform::Clipboard::GuardOutcome();
    co_return co_await m_clipboard->guard(std::move(snapshot.front()));
}

QCoro::Task<std::optional<QString>> SystemPasteboardService::readString()
{
    const Platform::Clipboard::ClipboardItem item = co_await m_clipboard->snapshot();
    const QByteArray text = Platform::Clipboard::textOf(item);
    if (text.isNull())
        co_return std::nullopt;
    co_return QString::fromUtf8(text);
}

} // namespace vorela::readaloud
