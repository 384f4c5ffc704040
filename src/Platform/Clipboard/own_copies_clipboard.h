// The clipboard where the compositor lets no client watch it (Wayland without data control): our
// own copies go out through Qt's clipboard, and nothing of anyone else's can be read, so no
// snapshot is ever complete and no copy is made over the user's item.
#pragma once

#include "Platform/Clipboard/clipboard.h"

#include <atomic>
#include <mutex>

namespace Platform::Clipboard {

class OwnCopiesClipboard final : public Clipboard
{
public:
    qint64 changeCount() const override { return m_count.load(); }
    // Our own last item; empty (another client's is never ours to see).
    QCoro::Task<ClipboardItem> snapshot() override;
    // Always nothing: the user's item cannot be read, so it could not be given back.
    QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() override;
    // Through QClipboard on the application's thread (the compositor takes it only from a client
    // with keyboard focus).
    QCoro::Task<qint64> write(ClipboardItem item) override;
    QCoro::Task<qint64> textLength() override;
    qint64 textLengthNow() override;

private:
    ClipboardItem own() const;

    mutable std::mutex m_mutex;
    ClipboardItem m_own;
    std::atomic<qint64> m_count{0};
};

} // namespace Platform::Clipboard
