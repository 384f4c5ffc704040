#pragma once

// A thread of its own for one event tap: the host starts a named thread, enables the tap and
// attaches its event source there, runs the thread's loop until torn down, then runs the
// caller's exit action and signals that the thread has finished.

#include "ShortcutsKit/tap_event.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <semaphore>
#include <string>

namespace ShortcutsKit {

class TapRunLoop;

// Where a tap's events enter its thread, attached to the thread's loop while it runs.
class TapEventSource
{
public:
    virtual ~TapEventSource() = default;
    virtual void attach(const std::shared_ptr<TapRunLoop>& loop) = 0;
    virtual void detach() = 0;
};

// The loop of a host thread: runs posted jobs in order until stopped.
class TapRunLoop : public std::enable_shared_from_this<TapRunLoop>
{
public:
    // Returns once stop() was called; jobs still waiting then are dropped.
    void run();
    void stop();
    // Any thread. Jobs posted after stop() are dropped (false).
    bool post(std::function<void()> job);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopped = false;
};

// A tap fed by another thread (the session tap is fed by the device tap, event by event): its
// port turns delivery on and off, its source carries each event's handling onto the host's
// thread, in delivery order.
class ForwardedEventTap final : public TapPort, public TapEventSource
{
public:
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void attach(const std::shared_ptr<TapRunLoop>& loop) override;
    void detach() override;

    // Any thread: runs `handling` on the host's thread; dropped while disabled or detached.
    void deliver(std::function<void()> handling);
    // Waits, at most `limit`, until the events delivered so far have been handled (or the
    // loop ended). For callers that must see the tap settled, such as tests.
    bool waitUntilDelivered(std::chrono::milliseconds limit);

private:
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    std::weak_ptr<TapRunLoop> m_loop;
};

class TapThreadHost final
{
public:
    explicit TapThreadHost(std::string threadName);
    TapThreadHost(const TapThreadHost&) = delete;
    TapThreadHost& operator=(const TapThreadHost&) = delete;

    const std::string& threadName() const { return m_threadName; }

    // Starts the thread and returns at once. `onExit` runs on that thread after its loop ends.
    // False, with a warning, when the thread could not start (out of processes): the host is
    // then torn down, its tap never enabled, and `onExit` never runs.
    bool start(std::shared_ptr<TapPort> tap, std::shared_ptr<TapEventSource> source, std::function<void()> onExit);
    // The caller holds lock(). Disables the tap, detaches the source and stops the loop; the
    // host is never started again.
    void tearDown();
    // Tears down under the lock and, when a thread was started, waits for its end at most
    // `limit`; the outcome of the wait is not acted on.
    void stop(std::chrono::milliseconds limit = std::chrono::milliseconds(300));

    std::mutex& lock() { return m_state->lock; }
    bool started() const;
    bool tornDown() const;
    // Waits at most `limit` for the thread to have enabled and attached the tap (or to have
    // ended without); true when it has.
    bool waitUntilAttached(std::chrono::milliseconds limit);
    // Waits for the thread's end at most `limit`; true when it has ended.
    bool waitForExit(std::chrono::milliseconds limit);

private:
    struct State
    {
        mutable std::mutex lock;
        bool tornDown = false;
        std::shared_ptr<TapRunLoop> runLoop;
        std::shared_ptr<TapPort> tap;
        std::shared_ptr<TapEventSource> source;
        bool started = false;
        std::binary_semaphore exited{0};
        std::binary_semaphore settled{0};
    };

    static void threadBody(std::shared_ptr<State> state, std::string name, std::function<void()> onExit);

    const std::string m_threadName;
    // Shared with the thread, which may outlive the host after an abandoned wait.
    std::shared_ptr<State> m_state;
};

} // namespace ShortcutsKit
