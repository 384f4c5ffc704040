#include "Platform/PulseAudio/pulse_loop.h"

#include <condition_variable>
#include <mutex>

namespace Platform::Pulse {
namespace {

// Whether the loop's thread takes a turn within `timeout`. libpulse takes a thread that failed to
// start for a running one (it checks pthread_create for a negative answer), and each wait on the
// loop would then wait for good: an event for its first turn says the thread runs.
bool turnsWithin(pa_threaded_mainloop* mainloop, std::chrono::milliseconds timeout)
{
    struct Turn
    {
        std::mutex m;
        std::condition_variable cv;
        bool taken = false;
    } turn;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
    auto onTurn = [](pa_mainloop_api* loopApi, pa_defer_event* event, void* user) {
        loopApi->defer_enable(event, 0);
        auto* t = static_cast<Turn*>(user);
        std::lock_guard lock(t->m);
        t->taken = true;
        t->cv.notify_all();
    };
    pa_defer_event* event = nullptr;
    {
        LoopLock lock(mainloop);
        event = api->defer_new(api, onTurn, &turn);
    }
    bool taken = false;
    {
        std::unique_lock lock(turn.m);
        taken = turn.cv.wait_for(lock, timeout, [&] { return turn.taken; });
    }
    LoopLock lock(mainloop);
    api->defer_free(event);
    return taken;
}

} // namespace

Loop::Loop(const QString& applicationName, const QString& server, std::chrono::milliseconds timeout,
           const char* threadName)
{
    // The destructor does not run for a constructor that throws.
    struct Cleanup
    {
        Loop* loop;
        bool armed = true;
        ~Cleanup()
        {
            if (armed)
                loop->~Loop();
        }
    } cleanup{this};

    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        throw ConnectError("cannot create the audio loop");
    const QByteArray name = applicationName.toUtf8();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), name.constData());
    if (!m_context)
        throw ConnectError("cannot create the audio context");
    auto onState = [](pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
    };
    pa_context_set_state_callback(m_context, onState, m_mainloop);
    const QByteArray serverName = server.toUtf8();
    if (pa_context_connect(m_context, serverName.isEmpty() ? nullptr : serverName.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr)
        < 0)
        throw ConnectError(std::string("no sound server: ") + pa_strerror(pa_context_errno(m_context)));
    if (threadName)
        pa_threaded_mainloop_set_name(m_mainloop, threadName);
    if (pa_threaded_mainloop_start(m_mainloop) < 0)
        throw ConnectError("cannot start the audio loop");
    if (!turnsWithin(m_mainloop, timeout)) {
        m_threadless = true;
        throw ConnectError("cannot start the audio loop: no thread could start");
    }

    {
        LoopLock lock(m_mainloop);
        pa_context* context = m_context;
        const bool settled = waitUntil(m_mainloop, timeout, [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled)
            throw ConnectError("the sound server did not answer in time");
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            throw ConnectError(std::string("no sound server: ") + pa_strerror(pa_context_errno(context)));
    }
    cleanup.armed = false;
}

Loop::~Loop()
{
    if (m_threadless) {
        // libpulse would join a thread that never was: the loop is left as it is, its connection
        // closed (under its lock, for a thread that only came too late).
        LoopLock lock(m_mainloop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        return;
    }
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_mainloop) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}

} // namespace Platform::Pulse
