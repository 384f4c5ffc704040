// In-memory clipboard for tests: writes and another owner's copies raise the count at once.
#pragma once

#include "Platform/Clipboard/clipboard.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform::Clipboard {

class FakeClipboard final : public Clipboard
{
public:
    qint64 changeCount() const override { return m_count.load(); }

    QCoro::Task<ClipboardItem> snapshot() override
    {
        ++m_snapshots;
        co_return item();
    }

    QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() override
    {
        ++m_snapshots;
        if (m_incomplete)
            co_return std::nullopt;
        co_return item();
    }

    QCoro::Task<qint64> write(ClipboardItem item) override
    {
        ++m_writes;
        if (m_refusesWrites)
            co_return m_count.load() + m_writeCountOffset;
        set(std::move(item), true);
        co_return m_count.load() + m_writeCountOffset;
    }

    // A write that the tests can tell from an own write.
    QCoro::Task<qint64> restore(ClipboardItem item) override
    {
        ++m_restores;
        co_return co_await write(std::move(item));
    }

    // Each guard as it was handed over, alive until its handle goes or a restore follows.
    QCoro::Task<GuardOutcome> guard(ClipboardItem item) override
    {
        GuardOutcome outcome;
        if (m_keeperUnavailable) {
            outcome.keeperUnavailable = true;
            co_return outcome;
        }
        auto held = std::make_shared<FakeGuard>(*this, std::move(item));
        std::lock_guard lock(m_mutex);
        m_guarded = held->item;
        ++m_liveGuards;
        outcome.guard = std::move(held);
        co_return outcome;
    }

    QCoro::Task<qint64> textLength() override
    {
        const ClipboardItem current = item();
        co_return QString::fromUtf8(textOf(current)).size();
    }

    qint64 textLengthNow() override { return QString::fromUtf8(textOf(item())).size(); }

    std::optional<qint64> ownTextFetches() const override
    {
        return m_seesFetches ? std::optional<qint64>(m_textFetches.load()) : std::nullopt;
    }
    // Makes ownTextFetches() tell the fetches of our text, as the desktop clipboards do.
    void setSeesFetches(bool sees) { m_seesFetches = sees; }
    // Another application pastes: the current item's text, a fetch of ours when we serve it.
    QByteArray fetchText()
    {
        std::lock_guard lock(m_mutex);
        if (m_ours)
            ++m_textFetches;
        return textOf(m_item);
    }

    // Another application copies `item`.
    void copyFromOtherOwner(ClipboardItem item) { set(std::move(item), false); }

    ClipboardItem item() const
    {
        std::lock_guard lock(m_mutex);
        return m_item;
    }
    bool ownedByUs() const
    {
        std::lock_guard lock(m_mutex);
        return m_ours;
    }
    // The item of the last guard while any guard lives.
    std::optional<ClipboardItem> guardedItem() const
    {
        std::lock_guard lock(m_mutex);
        return m_liveGuards > 0 ? std::optional(m_guarded) : std::nullopt;
    }
    int writes() const { return m_writes.load(); }
    int snapshots() const { return m_snapshots.load(); }
    // The writes that were restores.
    int restores() const { return m_restores.load(); }
    // Makes completeSnapshot() find a target it cannot read.
    void setSnapshotIncomplete(bool incomplete) { m_incomplete = incomplete; }
    // Makes guard() find that no keeper can start, as on a machine out of processes.
    void setKeeperUnavailable(bool unavailable) { m_keeperUnavailable = unavailable; }
    // Makes write() leave the clipboard as it was, as a compositor that ignores a client without
    // the keyboard does.
    void setRefusesWrites(bool refuses) { m_refusesWrites = refuses; }
    // Makes write() report a count this far from the real one (a lagging counter).
    void setWriteCountOffset(qint64 offset) { m_writeCountOffset = offset; }

private:
    struct FakeGuard final : ClipboardGuard
    {
        FakeGuard(FakeClipboard& clipboard, ClipboardItem item) : clipboard(clipboard), item(std::move(item)) {}
        ~FakeGuard() override
        {
            std::lock_guard lock(clipboard.m_mutex);
            --clipboard.m_liveGuards;
        }
        FakeClipboard& clipboard;
        ClipboardItem item;
    };

    void set(ClipboardItem item, bool ours)
    {
        {
            std::lock_guard lock(m_mutex);
            m_item = std::move(item);
            m_ours = ours;
            m_textFetches = 0;
        }
        ++m_count;
    }

    mutable std::mutex m_mutex;
    ClipboardItem m_item;
    ClipboardItem m_guarded;
    int m_liveGuards = 0;
    bool m_ours = false;
    std::atomic<qint64> m_count{0};
    std::atomic<int> m_writes{0};
    std::atomic<int> m_snapshots{0};
    std::atomic<int> m_restores{0};
    qint64 m_writeCountOffset = 0;
    std::atomic<bool> m_incomplete{false};
    std::atomic<bool> m_keeperUnavailable{false};
    std::atomic<bool> m_seesFetches{false};
    std::atomic<bool> m_refusesWrites{false};
    std::atomic<qint64> m_textFetches{0};
};

} // namespace Platform::Clipboard
