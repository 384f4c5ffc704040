#include "Platform/PulseAudio/pulse_loop.h"

namespace Platform::Pulse {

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
