#include "oracle_core/capture_session.h"

#include "oracle_core/capture_text.h"

#include <unistd.h>

namespace oracle_core {
namespace detail {
namespace {

bool isSnapshot(const CaptureEvent& event)
{
    return std::holds_alternative<CaptureEvent::Snapshot>(event.value);
}

bool hasArmed(const std::vector<CaptureEvent>& events)
{
    for (const CaptureEvent& event : events) {
        if (std::holds_alternative<CaptureEvent::Armed>(event.value))
            return true;
    }
    return false;
}

void dropSnapshots(std::vector<CaptureEvent>& events)
{
    std::erase_if(events, isSnapshot);
}

std::mutex starterMutex;
PollStarter& installedStarter()
{
    static PollStarter starter;
    return starter;
}

} // namespace

bool CommandChannel::send(FinalizeTrigger trigger)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_receiverClosed)
            return false;
        m_queue.push_back(trigger);
    }
    m_arrived.notify_all();
    return true;
}

std::optional<FinalizeTrigger> CommandChannel::receive(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, wait, [&] { return !m_queue.empty() || m_senderClosed; });
    if (m_queue.empty())
        return std::nullopt;
    const FinalizeTrigger trigger = m_queue.front();
    m_queue.pop_front();
    return trigger;
}

void CommandChannel::closeSender()
{
    {
        std::lock_guard lock(m_mutex);
        m_senderClosed = true;
    }
    m_arrived.notify_all();
}

void CommandChannel::closeReceiver()
{
    std::lock_guard lock(m_mutex);
    m_receiverClosed = true;
    m_queue.clear();
}

bool CommandChannel::isSenderClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_senderClosed;
}

CaptureSession::CaptureSession(CaptureHeader header, std::string baseline, std::string prefix, std::string suffix,
                               std::shared_ptr<CaptureSink> sink)
    : m_header(std::move(header))
    , m_baseline(std::move(baseline))
    , m_prefix(std::move(prefix))
    , m_suffix(std::move(suffix))
    , m_sink(std::move(sink))
{
}

bool CaptureSession::append(CaptureEvent event)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        return false;
    m_events.push_back(std::move(event));
    return true;
}

bool CaptureSession::appendArmed(CaptureEvent armed)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        return false;
    if (!hasArmed(m_events))
        m_events.push_back(std::move(armed));
    return true;
}

bool CaptureSession::recordTerminal(CaptureEvent terminal, bool abortMode,
                                    std::optional<CaptureEvent::Snapshot> finalSnapshot)
{
    std::vector<CaptureEvent> log;
    {
        std::lock_guard lock(m_mutex);
        if (m_terminal)
            return false;
        if (abortMode)
            dropSnapshots(m_events);
        if (finalSnapshot)
            m_events.push_back(CaptureEvent{std::move(*finalSnapshot)});
        m_terminal = terminal;
        log = m_events;
    }
    log.push_back(std::move(terminal));
    deliver(foldCapture(log));
    return true;
}

void CaptureSession::deliver(const FoldedCapture& folded)
{
    // Sinks are the host's code: whatever escapes them stays here.
    bool persisted = false;
    if (m_sink) {
        try {
            persisted = m_sink->onRow(CaptureRow{m_header, folded.outcome});
        } catch (...) {
            persisted = false;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_rowPersisted = persisted;
    }
    if (m_sink && folded.outcome.lifecycleState == LifecycleState::emitted && folded.effectiveFinalRegion) {
        try {
            m_sink->onEditPair(m_baseline, *folded.effectiveFinalRegion, m_header.serverSessionId);
        } catch (...) {
        }
    }
}

void CaptureSession::resolveAsPredecessor(const CaptureArmWitness& successor)
{
    if (hasTerminal())
        return;
    const std::string prePaste = successor.prefix + successor.replaced.value_or(std::string()) + successor.suffix;
    const std::optional<std::string> located = locateBetweenBookends(prePaste, m_prefix, m_suffix);
    if (!located) {
        recordTerminal(CaptureEvent::aborted(AbortCause::unattributedRearm), true);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_createdAt);
    const std::uint64_t tMs = std::uint64_t(std::max<std::int64_t>(0, elapsed.count()));
    const bool same = captureNormalize(*located) == captureNormalize(m_baseline);

    std::vector<CaptureEvent> log;
    std::optional<FoldedCapture> preTerminal;
    CaptureEvent terminal = CaptureEvent::finalized(FinalizeTrigger::reArm);
    {
        std::lock_guard lock(m_mutex);
        if (m_terminal)
            return;
        const bool armed = hasArmed(m_events);
        if (!armed && !same) {
            terminal = CaptureEvent::aborted(AbortCause::unattributedRearm);
            dropSnapshots(m_events);
        } else {
            preTerminal = foldCapture(m_events);
            if (!armed)
                m_events.push_back(CaptureEvent::armed(m_baseline, scalarCount(m_prefix), scalarCount(m_suffix)));
            dropSnapshots(m_events);
            m_events.push_back(CaptureEvent::snapshot(*located, tMs));
        }
        m_terminal = terminal;
        log = m_events;
    }
    log.push_back(terminal);
    FoldedCapture folded = foldCapture(log);
    // The re-arm's own snapshot is no moment of change: the times are those seen before it.
    if (preTerminal && folded.outcome.edited) {
        folded.outcome.timeToFirstChangeMs = preTerminal->outcome.timeToFirstChangeMs;
        folded.outcome.timeToLastChangeMs = preTerminal->outcome.timeToLastChangeMs;
    }
    deliver(folded);
}

bool CaptureSession::hasTerminal() const
{
    std::lock_guard lock(m_mutex);
    return m_terminal.has_value();
}

std::optional<bool> CaptureSession::rowPersisted() const
{
    std::lock_guard lock(m_mutex);
    return m_rowPersisted;
}

std::vector<CaptureEvent> CaptureSession::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::chrono::milliseconds clampedWindow(std::uint64_t timeoutMs)
{
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(timeoutMs, 30'000, 120'000));
}

std::shared_ptr<CaptureHandle> armSession(const CaptureHeader& header, const CaptureArmWitness& witness,
                                          std::uint64_t timeoutMs, const std::shared_ptr<CaptureHandle>& predecessor,
                                          std::shared_ptr<CaptureSink> sink, const PollStarter& startPoll,
                                          std::int32_t ownPid)
{
    std::optional<ArmFailReason> invalid;
    if (witness.expectedPid <= 0 || witness.expectedPid == ownPid)
        invalid = ArmFailReason::ownershipMismatch;
    else if (witness.inserted.empty() || !fitsCaptureCap({witness.prefix, witness.inserted, witness.suffix})
             || !fitsCaptureCap({witness.prefix, witness.replaced.value_or(std::string()), witness.suffix}))
        invalid = ArmFailReason::baselineNotFound;

    const std::shared_ptr<CaptureSession> previous = predecessor ? predecessor->session() : nullptr;
    if (invalid) {
        // Even a refused arm proves a new paste: the older session never watches through it.
        if (previous)
            previous->recordTerminal(CaptureEvent::aborted(AbortCause::unattributedRearm), true);
        auto failed = std::make_shared<CaptureSession>(header, std::string(), std::string(), std::string(),
                                                       std::move(sink));
        failed->recordTerminal(CaptureEvent::armFailed(*invalid), false);
        return nullptr;
    }
    if (previous)
        previous->resolveAsPredecessor(witness);

    auto session = std::make_shared<CaptureSession>(header, witness.inserted, witness.prefix, witness.suffix,
                                                    std::move(sink));
    PollContext context{captureNormalize(witness.prefix + witness.inserted + witness.suffix),
                        witness.prefix,
                        witness.suffix,
                        witness.expectedPid,
                        witness.valueSource,
                        witness.elementHint,
                        clampedWindow(timeoutMs)};
    bool started = false;
    if (startPoll) {
        try {
            started = startPoll(session, std::move(context));
        } catch (...) {
            started = false;
        }
    }
    if (!started) {
        session->recordTerminal(CaptureEvent::aborted(AbortCause::internalError), false);
        return nullptr;
    }
    return CaptureHandle::adopt(session);
}

void setPollStarter(PollStarter starter)
{
    std::lock_guard lock(starterMutex);
    installedStarter() = std::move(starter);
}

} // namespace detail

CaptureHandle::~CaptureHandle()
{
    if (session_)
        session_->commands()->closeSender();
}

std::shared_ptr<CaptureHandle> captureArmFromWitness(const CaptureHeader& header, const CaptureArmWitness& witness,
                                                     std::uint64_t timeoutMs,
                                                     const std::shared_ptr<CaptureHandle>& predecessor,
                                                     std::shared_ptr<CaptureSink> sink)
{
    detail::PollStarter starter;
    {
        std::lock_guard lock(detail::starterMutex);
        starter = detail::installedStarter();
    }
    return detail::armSession(header, witness, timeoutMs, predecessor, std::move(sink), starter,
                              std::int32_t(::getpid()));
}

void captureFinalize(const std::shared_ptr<CaptureHandle>& handle, FinalizeTrigger trigger)
{
    if (!handle || !handle->session())
        return;
    const std::shared_ptr<detail::CaptureSession>& session = handle->session();
    // With the poll thread gone nobody takes a final read: the trigger is the terminal as it stands.
    if (!session->commands()->send(trigger))
        session->recordTerminal(CaptureEvent::finalized(trigger), false);
}

void captureAbort(const std::shared_ptr<CaptureHandle>& handle, AbortCause cause)
{
    if (!handle || !handle->session())
        return;
    handle->session()->recordTerminal(CaptureEvent::aborted(cause), true);
}

} // namespace oracle_core
