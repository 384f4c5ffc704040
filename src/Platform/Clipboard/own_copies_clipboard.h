// The clipboard where the compositor lets no client watch it (Wayland without data control): our
// own copies go out through Qt's clipboard, and another client's item is read only where Qt is
// offered it, so no snapshot is ever complete.
#pragma once

#include "Platform/Clipboard/clipboard.h"

#include <QMimeData>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Clipboard {

class OwnCopiesClipboard final : public Clipboard
{
public:
    explicit OwnCopiesClipboard(CompositorKeeps compositor = CompositorKeeps::nothing);

    qint64 changeCount() const override { return m_count.load(); }
    // Our own last item while Qt's clipboard holds it; else the item Qt is offered, read on the
    // application's thread (GNOME offers it only to the window with the keyboard; empty when none).
    QCoro::Task<ClipboardItem> snapshot() override;
    // Always nothing: the user's item cannot be read, so it could not be given back.
    QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() override;
    // Through QClipboard on the application's thread (the compositor takes it only from a client
    // with keyboard focus).
    QCoro::Task<qint64> write(ClipboardItem item) override;
    QCoro::Task<qint64> textLength() override;
    qint64 textLengthNow() override;
    // Text served from our last item to a paste since that write: Qt hands another client's
    // request to the item's data on the application's thread. Reads Qt makes while it takes the
    // item do not count, nor the compositor's own read of a new item where it keeps one; a read
    // of the clipboard's text from within this process later does. None before our first write.
    std::optional<qint64> ownTextFetches() const override;
    // Nothing of the clipboard can be read back here, but a compositor that keeps items reads
    // ours only once it took it, and a paste reads only what is there: `text` is held once our
    // last write holds it and either read came, waited for a short while. A compositor that
    // ignored the write (GNOME's, from a client without the keyboard) reads nothing.
    QCoro::Task<bool> holdsText(QByteArray text) override;
    // The same rule for a whole item (one without text, too): our last write holds every flavor
    // of `item` and another client read any type of it since.
    QCoro::Task<bool> holdsItem(ClipboardItem item) override;

private:
    ClipboardItem own() const;
    // Polls, for a short while, whether our last item was read: `ours` says whether it is the one asked about.
    QCoro::Task<bool> readSoon(std::function<bool(const ClipboardItem& own)> ours, bool anyRead);

    const CompositorKeeps m_compositor;
    mutable std::mutex m_mutex;
    ClipboardItem m_own;
    // The data Qt was handed for it, to tell our item from another client's; the application's
    // thread only.
    QPointer<QMimeData> m_placed;
    // One count a write (a late request for an older item never counts for the newer one); none
    // before our first write or where Qt has no clipboard.
    std::shared_ptr<std::atomic<qint64>> m_fetches;
    // Whether the compositor read our last item for itself; null as m_fetches is.
    std::shared_ptr<std::atomic<bool>> m_kept;
    // Whether another client read any type of our last item; null as m_fetches is.
    std::shared_ptr<std::atomic<bool>> m_read;
    std::atomic<qint64> m_count{0};
};

} // namespace Platform::Clipboard
