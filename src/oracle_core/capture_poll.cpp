#include "oracle_core/capture_poll.h"

#include "oracle_core/capture_text.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oracle_core::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = TickObservation::Kind;

// The poll threads still running, so that the process can end them before it tears down what
// they read through.
struct PollThreads
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::atomic<bool> stopping{false};
};

PollThreads& pollThreads()
{
    // Never destroyed: a thread may still leave after static destruction began.
    static PollThreads* const threads = new PollThreads;
    return *threads;
}

bool exitStopRequested()
{
    return pollThreads().stopping.load(std::memory_order_relaxed);
}

class RunningPollThread
{
public:
    RunningPollThread()
    {
        std::lock_guard lock(pollThreads().mutex);
        ++pollThreads().running;
    }
    ~RunningPollThread()
    {
        PollThreads& threads = pollThreads();
        std::lock_guard lock(threads.mutex);
        if (--threads.running == 0)
            threads.ended.notify_all();
    }
    RunningPollThread(const RunningPollThread&) = delete;
    RunningPollThread& operator=(const RunningPollThread&) = delete;
};

// The receiving end: a closed sender is dropped and waits become sleeps.
class Receiver
{
public:
    explicit Receiver(std::shared_ptr<CommandChannel> channel) : m_channel(std::move(channel)) {}
    ~Receiver() { m_channel->closeReceiver(); }

    std::optional<FinalizeTrigger> waiting() { return m_open ? m_channel->receive(milliseconds(0)) : std::nullopt; }
    // A trigger that came within `wait`; sleeps the rest once the sender is gone.
    std::optional<FinalizeTrigger> wait(milliseconds wait, bool sleepWhenClosed)
    {
        if (!m_open) {
            std::this_thread::sleep_for(wait);
            return std::nullopt;
        }
        const std::optional<FinalizeTrigger> trigger = m_channel->receive(wait);
        if (!trigger && m_channel->isSenderClosed()) {
            m_open = false;
            if (sleepWhenClosed)
                std::this_thread::sleep_for(wait);
        }
        return trigger;
    }

private:
    std::shared_ptr<CommandChannel> m_channel;
    bool m_open = true;
};

std::uint64_t msSince(Clock::time_point start)
{
    return std::uint64_t(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

TickObservation containedWatch(PollTicks& ticks, const WatchedSource& source)
{
    try {
        return ticks.watch(source);
    } catch (...) {
        return {Kind::failed, {}, false};
    }
}

void liveEdit(CaptureSink* sink, const std::string& region)
{
    if (!sink)
        return;
    try {
        sink->onLiveEdit(region);
    } catch (...) {
    }
}

class Watch
{
public:
    Watch(const std::shared_ptr<CaptureSession>& session, const WatchedSource& source, PollTicks& ticks,
          Receiver& receiver, milliseconds window, milliseconds cadence, CaptureSink* sink)
        : m_session(session)
        , m_source(source)
        , m_ticks(ticks)
        , m_receiver(receiver)
        , m_window(window)
        , m_cadence(cadence)
        , m_sink(sink)
    {
    }

    void run()
    {
        for (;;) {
            if (m_session->hasTerminal() || exitStopRequested())
                return;
            if (const std::optional<FinalizeTrigger> trigger = m_receiver.waiting())
                return finish(*trigger, msSince(m_start));
            if (Clock::now() - m_start >= m_window)
                return windowEnd();
            const auto left = std::chrono::duration_cast<milliseconds>(m_window - (Clock::now() - m_start));
            const std::optional<FinalizeTrigger> arrived = m_receiver.wait(std::min(m_cadence, left), false);
            if (m_session->hasTerminal())
                return;
            if (arrived)
                return finish(*arrived, msSince(m_start));
            if (Clock::now() - m_start >= m_window)
                return windowEnd();
            const TickObservation seen = containedWatch(m_ticks, m_source);
            if (!onTick(seen, msSince(m_start)))
                return;
        }
    }

private:
    // False once the tick decided the terminal.
    bool onTick(const TickObservation& seen, std::uint64_t tMs)
    {
        switch (seen.kind) {
        case Kind::appGone:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::appQuit), false);
            return false;
        case Kind::skipped:
            return true;
        case Kind::region:
            if (m_session->append(CaptureEvent::snapshot(seen.region, tMs)) && m_lastLive != seen.region) {
                liveEdit(m_sink, seen.region);
                m_lastLive = seen.region;
            }
            m_errorStreak = 0;
            m_bookendBroken = false;
            return true;
        case Kind::bookendMissing:
            m_bookendBroken = true;
            m_errorStreak = 0;
            return true;
        case Kind::valueGone:
            m_session->recordTerminal(m_bookendBroken ? CaptureEvent::aborted(AbortCause::bookendBreak)
                                                      : CaptureEvent::finalized(FinalizeTrigger::elementGone),
                                      false);
            return false;
        case Kind::oversized:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::internalError), true);
            return false;
        case Kind::readError:
            if (seen.invalidElement || m_errorStreak >= 2) {
                m_session->recordTerminal(CaptureEvent::aborted(AbortCause::elementDestroyed), false);
                return false;
            }
            ++m_errorStreak;
            return true;
        case Kind::failed:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::internalError), false);
            return false;
        }
        return false;
    }

    void windowEnd()
    {
        const FinalizeTrigger trigger = m_receiver.waiting().value_or(FinalizeTrigger::timeout);
        finish(trigger, std::uint64_t(m_window.count()));
    }

    // One final read, so a correction made just before the end is not lost to the cadence.
    void finish(FinalizeTrigger trigger, std::uint64_t tMs)
    {
        const TickObservation seen = containedWatch(m_ticks, m_source);
        const CaptureEvent broken = CaptureEvent::aborted(AbortCause::bookendBreak);
        switch (seen.kind) {
        case Kind::region:
            m_session->recordTerminal(CaptureEvent::finalized(trigger), false,
                                      CaptureEvent::Snapshot{seen.region, tMs});
            return;
        case Kind::skipped:
            m_session->recordTerminal(m_bookendBroken ? broken : CaptureEvent::finalized(trigger), false);
            return;
        case Kind::bookendMissing:
            m_session->recordTerminal(broken, false);
            return;
        case Kind::valueGone:
            m_session->recordTerminal(m_bookendBroken ? broken : CaptureEvent::finalized(FinalizeTrigger::elementGone),
                                      false);
            return;
        case Kind::readError:
            m_session->recordTerminal(m_bookendBroken ? broken : CaptureEvent::aborted(AbortCause::elementDestroyed),
                                      false);
            return;
        case Kind::oversized:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::internalError), true);
            return;
        case Kind::appGone:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::appQuit), false);
            return;
        case Kind::failed:
            m_session->recordTerminal(CaptureEvent::aborted(AbortCause::internalError), false);
            return;
        }
    }

    const std::shared_ptr<CaptureSession>& m_session;
    const WatchedSource& m_source;
    PollTicks& m_ticks;
    Receiver& m_receiver;
    const milliseconds m_window;
    const milliseconds m_cadence;
    CaptureSink* m_sink;
    const Clock::time_point m_start = Clock::now();
    std::optional<std::string> m_lastLive;
    int m_errorStreak = 0;
    bool m_bookendBroken = false;
};

const std::vector<std::string> kTextRoles = {"AXTextArea", "AXTextField", "AXSearchField", "AXComboBox"};

bool isTextRole(const std::optional<std::string>& role)
{
    return role && std::find(kTextRoles.begin(), kTextRoles.end(), *role) != kTextRoles.end();
}

bool isAbsentCode(AxErrorCode code)
{
    return code == AxError::noValue || code == AxError::attributeUnsupported;
}

} // namespace

ElementPollTicks::ElementPollTicks(std::shared_ptr<ElementAccess> access, std::int32_t ownPid)
    : m_access(std::move(access))
    , m_ownPid(ownPid)
{
}

bool ElementPollTicks::frontmostIsOwn() const
{
    return m_access->frontmostPid() == m_ownPid;
}

std::optional<AxElement> ElementPollTicks::scopedLeaf(const AxElement& focused) const
{
    // The caret's editable descendant: the element of the selection's start position.
    const std::optional<AxElement> leaf = m_access->selectionStartElement(focused);
    if (!leaf || leaf->pid() != focused.pid())
        return std::nullopt;
    const OptionalRead<std::string> role = m_access->readOptionalString(*leaf, "AXRole");
    const OptionalRead<std::string> subrole = m_access->readOptionalString(*leaf, "AXSubrole");
    if (readError(subrole) && !isAbsentCode(*readError(subrole)))
        return std::nullopt;
    if (readValue(role) == "AXSecureTextField" || readValue(subrole) == "AXSecureTextField")
        return std::nullopt;
    if (const AxErrorCode* code = readError(role); code && !isAbsentCode(*code))
        return std::nullopt;
    if (isTextRole(readValue(role)))
        return leaf;
    return readValue(m_access->readBool(*leaf, "AXIsEditable")).value_or(false) ? leaf : std::nullopt;
}

ConvergeOutcome ElementPollTicks::converge(const PollContext& context)
{
    const ConvergeOutcome none{ConvergeOutcome::Kind::noMatch, std::nullopt};
    if (!m_access->processIsTrusted())
        return {ConvergeOutcome::Kind::untrusted, std::nullopt};
    if (frontmostIsOwn())
        return none;
    const std::optional<AxElement> application = readValue(m_access->applicationElement(context.expectedPid));
    if (!application)
        return none;
    std::optional<AxElement> focused = readValue(m_access->focusedElement(*application));
    if (!focused || focused->pid() != context.expectedPid || focused->pid() == m_ownPid)
        return none;
    OptionalRead<std::string> role = m_access->readOptionalString(*focused, "AXRole");
    if (const AxErrorCode* code = readError(role); code && !isAbsentCode(*code))
        return none;
    // Chromium leaves the focused state on a document of another of its windows, which the search
    // from the application reaches before the field: a document found so is asked of the active
    // window instead.
    if (readValue(role) == "AXWebArea") {
        const ContextRead<AxElement> window = m_access->readElement(*application, "AXFocusedWindow");
        const AxElement* windowElement = std::get_if<AxElement>(&window);
        const std::optional<AxElement> inWindow = windowElement ? readValue(m_access->focusedElement(*windowElement))
                                                                : std::nullopt;
        if (inWindow && inWindow->pid() == context.expectedPid && *inWindow != *focused) {
            focused = inWindow;
            role = m_access->readOptionalString(*focused, "AXRole");
            if (const AxErrorCode* code = readError(role); code && !isAbsentCode(*code))
                return none;
        }
    }

    std::optional<AxElement> candidate;
    if (context.valueSource == CaptureValueSourceKind::direct) {
        if (readValue(role) == "AXWebArea")
            return none;
        candidate = focused;
    } else {
        std::vector<AxElement> candidates;
        if (const std::optional<AxElement> leaf = scopedLeaf(*focused))
            candidates.push_back(*leaf);
        if (isTextRole(readValue(role)))
            candidates.push_back(*focused);
        // The hint only prefers: it never rejects a candidate.
        for (const AxElement& c : candidates) {
            if (context.elementHint && c.hash() == *context.elementHint) {
                candidate = c;
                break;
            }
        }
        if (!candidate && !candidates.empty())
            candidate = candidates.front();
    }
    if (!candidate)
        return none;
    const std::optional<std::string> value = readValue(
        m_access->readWatchedValue(context.valueSource, *focused, *candidate));
    if (!value || !fitsCaptureCap(*value) || captureNormalize(*value) != context.targetValue)
        return none;
    return {ConvergeOutcome::Kind::match,
            WatchedSource{context.valueSource, *focused, *candidate, context.expectedPid, context.prefix,
                          context.suffix, RunningProcess::observe(context.expectedPid)}};
}

TickObservation ElementPollTicks::watch(const WatchedSource& source)
{
    const auto running = [&] { return source.process && source.process->isStillRunning(); };
    if (!running())
        return {Kind::appGone, {}, false};
    if (source.pid == m_ownPid || frontmostIsOwn() || source.focused.pid() == m_ownPid)
        return {Kind::skipped, {}, false};
    const OptionalRead<std::string> read = m_access->readWatchedValue(source.kind, source.focused, source.candidate);
    if (const AxErrorCode* code = readError(read)) {
        const bool absent = isAbsentCode(*code)
            || (source.kind == CaptureValueSourceKind::scoped && *code == AxError::parameterizedAttributeUnsupported);
        if (absent)
            return {Kind::valueGone, {}, false};
        if (!running())
            return {Kind::appGone, {}, false};
        return {Kind::readError, {}, *code == AxError::invalidUIElement};
    }
    const std::optional<std::string> value = readValue(read);
    if (!value)
        return {Kind::valueGone, {}, false};
    if (!fitsCaptureCap(*value))
        return {Kind::oversized, {}, false};
    if (value->empty())
        return {Kind::region, {}, false};
    if (std::optional<std::string> region = locateBetweenBookends(*value, source.prefix, source.suffix))
        return {Kind::region, std::move(*region), false};
    return {Kind::bookendMissing, {}, false};
}

void runPoll(const std::shared_ptr<CaptureSession>& session, const PollContext& context, PollTicks& ticks,
             PollTiming timing)
{
    Receiver receiver(session->commands());
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (session->hasTerminal() || exitStopRequested())
            return;
        if (const std::optional<FinalizeTrigger> trigger = receiver.waiting()) {
            session->recordTerminal(CaptureEvent::finalized(*trigger), false);
            return;
        }
        ConvergeOutcome outcome;
        try {
            outcome = ticks.converge(context);
        } catch (...) {
            session->recordTerminal(CaptureEvent::armFailed(ArmFailReason::other), false);
            return;
        }
        if (outcome.kind == ConvergeOutcome::Kind::untrusted) {
            session->recordTerminal(CaptureEvent::armFailed(ArmFailReason::axUntrusted), false);
            return;
        }
        if (outcome.kind == ConvergeOutcome::Kind::match && outcome.source) {
            if (!session->appendArmed(
                    CaptureEvent::armed(session->baseline(), scalarCount(context.prefix), scalarCount(context.suffix))))
                return;
            Watch(session, *outcome.source, ticks, receiver, context.window, timing.cadence, session->sink()).run();
            return;
        }
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        if (elapsed >= timing.convergeWindow) {
            session->recordTerminal(CaptureEvent::armFailed(ArmFailReason::baselineNotFound), false);
            return;
        }
        const milliseconds wait = std::max(milliseconds(1), std::min(timing.cadence, timing.convergeWindow - elapsed));
        if (const std::optional<FinalizeTrigger> trigger = receiver.wait(wait, true)) {
            session->recordTerminal(CaptureEvent::finalized(*trigger), false);
            return;
        }
    }
}

PollStarter pollThreadStarter(std::shared_ptr<PollTicks> ticks, PollTiming timing)
{
    return [ticks, timing](std::shared_ptr<CaptureSession> session, PollContext context) {
        try {
            auto running = std::make_shared<RunningPollThread>();
            std::thread thread([ticks, timing, running, session = std::move(session), context = std::move(context)] {
                // Thread names hold 15 bytes here: the kernel keeps the name's start.
                const std::string name = std::string(kPollThreadName).substr(0, 15);
                pthread_setname_np(pthread_self(), name.c_str());
                runPoll(session, context, *ticks, timing);
            });
            thread.detach();
            return true;
        } catch (...) {
            return false;
        }
    };
}

} // namespace oracle_core::detail

#include "oracle_core/engine_setup.h"

#include <unistd.h>

namespace oracle_core {

void installCaptureEngine(std::shared_ptr<ElementAccess> access)
{
    detail::setPollStarter(detail::pollThreadStarter(
        std::make_shared<detail::ElementPollTicks>(std::move(access), std::int32_t(::getpid()))));
}

bool stopCapturePollThreads(std::chrono::milliseconds timeout)
{
    detail::PollThreads& threads = detail::pollThreads();
    threads.stopping.store(true, std::memory_order_relaxed);
    std::unique_lock lock(threads.mutex);
    return threads.ended.wait_for(lock, timeout, [&] { return threads.running == 0; });
}

} // namespace oracle_core
