#pragma once

// One capture session as every step shares it: the host's header and sink, the witness's
// baseline and bookends, and under one lock the event log, the terminal slot and the host's
// persistence answer. The terminal slot decides between the host's calls and the poll thread:
// the first terminal wins and only it delivers.

#include "oracle_core/capture_fold.h"
#include "oracle_core/oracle.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace oracle_core::detail {

// Finalize triggers from the handle to the poll thread.
class CommandChannel
{
public:
    // False when the poll thread is gone: nobody will receive it.
    bool send(FinalizeTrigger trigger);
    // The next trigger within `wait`; nothing on time-out or once the sender closed and the queue is empty.
    std::optional<FinalizeTrigger> receive(std::chrono::milliseconds wait);
    void closeSender();
    // The poll thread's last act.
    void closeReceiver();
    bool isSenderClosed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<FinalizeTrigger> m_queue;
    bool m_senderClosed = false;
    bool m_receiverClosed = false;
};

// What the poll thread needs to converge and watch.
struct PollContext
{
    std::string targetValue; // normalized prefix + inserted + suffix
    std::string prefix;
    std::string suffix;
    std::int32_t expectedPid = 0;
    CaptureValueSourceKind valueSource = CaptureValueSourceKind::direct;
    std::optional<std::uint64_t> elementHint;
    std::chrono::milliseconds window{30'000};
};

class CaptureSession
{
public:
    using Clock = std::chrono::steady_clock;

    CaptureSession(CaptureHeader header, std::string baseline, std::string prefix, std::string suffix,
                   std::shared_ptr<CaptureSink> sink);

    const CaptureHeader& header() const { return m_header; }
    const std::string& baseline() const { return m_baseline; }
    const std::string& prefix() const { return m_prefix; }
    const std::string& suffix() const { return m_suffix; }
    Clock::time_point createdAt() const { return m_createdAt; }
    const std::shared_ptr<CommandChannel>& commands() const { return m_commands; }

    // Appends to the log unless the session has ended; false when it has.
    bool append(CaptureEvent event);
    // Appends the arm unless the session has ended or already armed; false when it has ended.
    bool appendArmed(CaptureEvent armed);
    CaptureSink* sink() const { return m_sink.get(); }
    // Records the terminal and delivers the row (and an emitted session's edit pair) on the
    // calling thread; false, with nothing delivered, when a terminal was already set. An abort
    // drops the cached snapshots first.
    bool recordTerminal(CaptureEvent terminal, bool abortMode,
                        std::optional<CaptureEvent::Snapshot> finalSnapshot = std::nullopt);
    // Last writer wins: ends this older session from the new witness's pre-paste value.
    void resolveAsPredecessor(const CaptureArmWitness& successor);

    bool hasTerminal() const;
    std::optional<bool> rowPersisted() const;
    std::vector<CaptureEvent> events() const;

private:
    void deliver(const FoldedCapture& folded);

    const CaptureHeader m_header;
    const std::string m_baseline;
    const std::string m_prefix;
    const std::string m_suffix;
    const Clock::time_point m_createdAt = Clock::now();
    const std::shared_ptr<CaptureSink> m_sink;
    const std::shared_ptr<CommandChannel> m_commands = std::make_shared<CommandChannel>();

    mutable std::mutex m_mutex;
    std::vector<CaptureEvent> m_events;
    std::optional<CaptureEvent> m_terminal;
    std::optional<bool> m_rowPersisted;
};

// Starts the session's poll thread; false when it could not start.
using PollStarter = std::function<bool(std::shared_ptr<CaptureSession>, PollContext)>;

// The observation window from the host's time-out: 30 s to 120 s.
std::chrono::milliseconds clampedWindow(std::uint64_t timeoutMs);

// The arm with its poll thread starter and the process id it must never watch.
std::shared_ptr<CaptureHandle> armSession(const CaptureHeader& header, const CaptureArmWitness& witness,
                                          std::uint64_t timeoutMs, const std::shared_ptr<CaptureHandle>& predecessor,
                                          std::shared_ptr<CaptureSink> sink, const PollStarter& startPoll,
                                          std::int32_t ownPid);

// The starter the interface functions use; none until the poll thread is installed.
void setPollStarter(PollStarter starter);

} // namespace oracle_core::detail
