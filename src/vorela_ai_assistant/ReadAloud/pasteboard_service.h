// The desktop clipboard as text extraction borrows it: a whole copy of what the user has there,
// put back afterwards, its change count and its plain text. On X the clipboard holds one item
// whose flavors are the selection's targets.
#pragma once

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/log.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorela::readaloud {

// One entry per item, each with its (type, data) pairs in order.
using PasteboardSnapshot = std::vector<Platform::Clipboard::ClipboardItem>;

class PasteboardServiceType
{
public:
    virtual ~PasteboardServiceType() = default;

    virtual qint64 changeCount() const = 0;
    // Everything on the clipboard now; nothing when it could not be read whole (an owner that
    // does not answer, a target over the cap), since such a copy could not be put back.
    virtual QCoro::Task<std::optional<PasteboardSnapshot>> snapshotItems() = 0;
    // Gives the snapshot back as the clipboard's content (kept past our own end where the
    // clipboard can); an empty snapshot leaves it empty.
    virtual QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) = 0;
    // Before the clipboard is changed for a copy: hands the snapshot to a guard that gives it
    // back should we end before writeItems() does; the guard goes with the handle. The outcome
    // says when one was needed and none could start.
    virtual QCoro::Task<Platform::Clipboard::GuardOutcome> guardSnapshot(PasteboardSnapshot snapshot)
    {
        Q_UNUSED(snapshot);
        co_return Platform::Clipboard::GuardOutcome();
    }
    // The plain text, or nothing.
    virtual QCoro::Task<std::optional<QString>> readString() = 0;
};

class SystemPasteboardService final : public PasteboardServiceType
{
public:
    static constexpr qint64 largeSnapshotBytes = 52'428'800;

    SystemPasteboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard, fdn::Logger logger);

    qint64 changeCount() const override;
    QCoro::Task<std::optional<PasteboardSnapshot>> snapshotItems() override;
    QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) override;
    QCoro::Task<Platform::Clipboard::GuardOutcome> guardSnapshot(PasteboardSnapshot snapshot) override;
    QCoro::Task<std::optional<QString>> readString() override;

private:
    std::shared_ptr<Platform::Clipboard::Clipboard> m_clipboard;
    fdn::Logger m_logger;
};

} // namespace vorela::readaloud
