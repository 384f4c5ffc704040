// The clipboard and the PRIMARY selection of a Wayland session through the data-control protocol
// (zwlr_data_control_manager_v1, offered by KWin and the wlroots compositors), on a display
// connection and thread of our own ("com.vorela.wayland-clipboard"): another client's data is read
// there with a time-out per type, our own items are served from there, and every selection
// event counts as a change.
#pragma once

#include "Platform/Clipboard/clipboard.h"
#include "Platform/Clipboard/primary_selection.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <memory>

namespace fdn {
class EventLoopThread;
} // namespace fdn

namespace Platform::Clipboard {

// Whether the session's compositor offers data control (one registry listing on a short-lived
// connection of its own).
bool isDataControlOffered();

class WaylandClipboard final : public Clipboard
{
public:
    explicit WaylandClipboard(ClipboardLimits limits = {});
    ~WaylandClipboard() override;
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    // False until the connection is made on the clipboard's thread, and when the compositor
    // could not be reached or offers no data control: the clipboard then reads as unavailable
    // (no complete snapshot, so no copy is made over it).
    bool isConnected() const;

    qint64 changeCount() const override;
    QCoro::Task<ClipboardItem> snapshot() override;
    QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() override;
    QCoro::Task<qint64> write(ClipboardItem item) override;
    QCoro::Task<qint64> textLength() override;
    qint64 textLengthNow() override;
    std::optional<qint64> ownTextFetches() const override;

    // The PRIMARY selection's text (see PrimarySelection). A Wayland client cannot learn who
    // serves a selection; only a focused client may set PRIMARY, so its owner is taken to be
    // the active application's.
    QCoro::Task<std::optional<SelectionText>> readPrimaryText(PrimarySelection::OwnerFilter wanted);
    // Sets PRIMARY to `item` (for tests and symmetry with the clipboard); the change count of PRIMARY.
    QCoro::Task<qint64> writePrimary(ClipboardItem item);

    // Ends the thread and the connection (our selections go with it). Idempotent.
    void stop();

    struct Worker;

private:
    template<typename T, typename F>
    QCoro::Task<T> onWorker(F job, T fallback);

    const ClipboardLimits m_limits;
    std::shared_ptr<std::atomic<qint64>> m_count;
    std::shared_ptr<std::atomic<qint64>> m_ownTextLength;
    std::shared_ptr<std::atomic<bool>> m_connected;
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<std::atomic<qint64>> m_textFetches;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    std::atomic<bool> m_stopped{false};
};

class WaylandPrimarySelection final : public PrimarySelection
{
public:
    explicit WaylandPrimarySelection(ClipboardLimits limits = {}) : m_selection(limits) {}
    bool isConnected() const { return m_selection.isConnected(); }
    QCoro::Task<std::optional<SelectionText>> read(OwnerFilter wanted) override;

private:
    WaylandClipboard m_selection;
};

} // namespace Platform::Clipboard
