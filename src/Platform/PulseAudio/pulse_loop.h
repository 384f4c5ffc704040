#pragma once
// A connection to the sound server on libpulse's threaded main loop, with waits that always end:
// the loop's own wait has no limit, so a dead server would otherwise hang the caller. Shared by
// the output, input and ducking adapters; only they include this (it brings libpulse's headers).

#include <pulse/pulseaudio.h>

#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace Platform::Pulse {

class ConnectError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The main loop thread and its context. Connecting blocks at most `timeout`.
class Loop
{
public:
    // `server` empty: the default server. `threadName` names the loop's thread; libpulse can only
    // name it before it starts (later, it renames the calling thread). Throws ConnectError, also
    // when the loop's thread cannot start.
    Loop(const QString& applicationName, const QString& server, std::chrono::milliseconds timeout,
         const char* threadName = nullptr);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }
    // Wakes every waiter; from libpulse callbacks.
    void signal() const { pa_threaded_mainloop_signal(m_mainloop, 0); }

private:
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    // Its thread never started (the machine out of processes).
    bool m_threadless = false;
};

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* mainloop) : m_mainloop(mainloop) { pa_threaded_mainloop_lock(m_mainloop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

// Waits, holding the loop lock, until `done` or `timeout`: a timer on the loop wakes the wait.
template<typename Done>
bool waitUntil(pa_threaded_mainloop* mainloop, std::chrono::milliseconds timeout, Done done)
{
    struct Waker
    {
        pa_threaded_mainloop* mainloop;
        bool expired = false;
    } waker{mainloop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, pa_usec_t(std::chrono::microseconds(timeout).count()));
    auto wake = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        auto* w = static_cast<Waker*>(user);
        w->expired = true;
        pa_threaded_mainloop_signal(w->mainloop, 0);
    };
    pa_time_event* timer = api->time_new(api, &deadline, wake, &waker);
    while (!done() && !waker.expired)
        pa_threaded_mainloop_wait(mainloop);
    api->time_free(timer);
    return done();
}

// Runs `operation` (which starts a libpulse request and returns it, or null when it could not be
// sent) and waits, lock held, until the request is done or `timeout`; cancels it on time-out.
// True when it completed.
template<typename Start>
bool awaitOperation(pa_threaded_mainloop* mainloop, std::chrono::milliseconds timeout, Start start)
{
    pa_operation* operation = start();
    if (!operation)
        return false;
    // The request's end must wake the wait: its own callback does not.
    auto wake = [](pa_operation*, void* user) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
    };
    pa_operation_set_state_callback(operation, wake, mainloop);
    const bool done = waitUntil(mainloop, timeout,
                                [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return completed;
}

} // namespace Platform::Pulse
