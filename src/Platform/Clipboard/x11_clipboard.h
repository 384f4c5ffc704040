// The CLIPBOARD selection over an X connection and thread of our own
// ("com.vorela.clipboard"): another owner's data is read there with a time-out per target,
// large transfers go both ways in INCR chunks, and XFixes owner notices count the changes. The
// same machinery reads the PRIMARY selection on a connection and thread of its own
// ("com.vorela.primary-selection").
#pragma once

#include "Platform/Clipboard/clipboard.h"
#include "Platform/Clipboard/primary_selection.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace fdn {
class EventLoopThread;
class ShutdownSequence;
} // namespace fdn

namespace Platform::Clipboard {

// Which selection a connection serves and reads.
enum class X11Selection { clipboard, primary };

class X11Clipboard final : public Clipboard
{
public:
    // Connects to `display` (the session's display when null) on the clipboard's own thread.
    // `compositor`: whether the window manager reads each new item of ours once for itself.
    explicit X11Clipboard(const char* display = nullptr, ClipboardLimits limits = {},
                          X11Selection selection = X11Selection::clipboard,
                          CompositorKeeps compositor = CompositorKeeps::nothing);
    // The session's clipboard, whose shutdown() is a step of `shutdown` (the process's sequence
    // when null) in the platform stage: after the features' steps, so a restore still pending
    // at quit is made first and then handed to the clipboard manager.
    static std::shared_ptr<X11Clipboard> create(fdn::ShutdownSequence* shutdown = nullptr,
                                                CompositorKeeps compositor = CompositorKeeps::nothing);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // False until the connection is made on the clipboard's thread, and when no display (or no
    // XFixes) could be reached: the clipboard then reads empty.
    bool isConnected() const;

    qint64 changeCount() const override;
    QCoro::Task<ClipboardItem> snapshot() override;
    QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() override;
    QCoro::Task<qint64> write(ClipboardItem item) override;
    // A write whose item a keeper process (clipboard_keeper.h) takes over and serves once we
    // are gone; a plain write while no keeper program is set.
    QCoro::Task<qint64> restore(ClipboardItem item) override;
    // A keeper process started as a guard (clipboard_keeper.h); nothing while no keeper program
    // is set, when the clipboard has no owner, or when it holds our restore (its keeper guards it).
    // A keeper program that cannot start makes the outcome say so.
    QCoro::Task<GuardOutcome> guard(ClipboardItem item) override;
    QCoro::Task<qint64> textLength() override;
    qint64 textLengthNow() override;
    // Text requests served since our last write; the compositor's one read that keeps a new item
    // (`CompositorKeeps::items`) is not among them.
    std::optional<qint64> ownTextFetches() const override;
    // Where we serve the item, or our restore's keeper does, the owner's own answers tell (the
    // time it took the selection at, its targets, one small flavor's bytes); another owner's
    // bytes are compared. False when the read-back time-out runs out first.
    QCoro::Task<bool> holdsItem(ClipboardItem item) override;

    // The selection's owner and, when `wanted` accepts it, its text (see PrimarySelection).
    QCoro::Task<std::optional<SelectionText>> readText(PrimarySelection::OwnerFilter wanted);

    // Hands our item to the session's clipboard manager, if one runs (within the hand-over
    // time-out), then stops. For the shutdown sequence's platform stage, after the features'
    // steps (a pending restore) have run.
    QCoro::Task<void> shutdown();
    // Ends the thread and the connection (the selection goes with it). Idempotent.
    void stop();

    // For the keeper: takes the selection as changed at `since`, so that it fails when anyone
    // took it after that moment (0: now). True when we own it then.
    QCoro::Task<bool> takeOver(ClipboardItem item, quint32 since);
    // The selection's owner window now (0: none).
    QCoro::Task<quint32> owner();
    // Runs on the clipboard's thread when another client takes the selection from us or the
    // display closes.
    void setOnOwnershipEnded(std::function<void()> ended);

    struct Worker;

private:
    template<typename T, typename F>
    QCoro::Task<T> onWorker(F job, T fallback);

    std::shared_ptr<std::atomic<qint64>> m_count;
    // Our own item's text length while we own the selection, else -1 (kept by the worker).
    std::shared_ptr<std::atomic<qint64>> m_ownTextLength;
    const ClipboardLimits m_limits;
    std::shared_ptr<std::atomic<bool>> m_connected = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<std::atomic<qint64>> m_textFetches;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    std::atomic<bool> m_stopped{false};
};

} // namespace Platform::Clipboard
