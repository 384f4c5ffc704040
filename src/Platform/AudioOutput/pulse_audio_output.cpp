#include "Platform/AudioOutput/audio_output.h"
#include "Platform/AudioOutput/played_time.h"
#include "Platform/PulseAudio/pulse_loop.h"
#include "Foundation/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace Platform {
namespace {

using Pulse::Loop;
using Pulse::LoopLock;
using Pulse::waitUntil;

class PulseAudioStream final : public AudioStream
{
public:
    PulseAudioStream(std::shared_ptr<Loop> loop, const AudioFormat& format, AudioStreamCallbacks callbacks)
        : m_loop(std::move(loop))
        , m_format(format)
        , m_callbacks(std::move(callbacks))
    {
    }

    ~PulseAudioStream() override
    {
        m_alive->store(false);
        LoopLock lock(m_loop->mainloop());
        cancelDrain();
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    void open(std::chrono::milliseconds timeout, std::chrono::milliseconds latency, bool corked = false)
    {
        LoopLock lock(m_loop->mainloop());
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(m_format.sampleRate), uint8_t(m_format.channels)};
        if (!pa_sample_spec_valid(&spec))
            throw AudioOutputError(AudioOutputError::Kind::StreamFailed, "unsupported audio format");
        m_stream = pa_stream_new(m_loop->context(), "Playback", &spec, nullptr);
        if (!m_stream)
            throw AudioOutputError(AudioOutputError::Kind::StreamFailed,
                                   pa_strerror(pa_context_errno(m_loop->context())));
        pa_stream_set_state_callback(m_stream, &PulseAudioStream::onState, this);
        pa_stream_set_write_callback(m_stream, &PulseAudioStream::onWritable, this);

        // A small target keeps the time we report close to what is heard.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(std::chrono::microseconds(latency).count()), &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // The library's own guard that time only goes forward would hold on to a wrapped-around
        // reading for the rest of the stream (see laterPlayedTime): ours replaces it. A stream that
        // stays corked plays nothing and asks for no timing: its updates would wake us while idle.
        const auto timing = corked
            ? 0
            : PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC;
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | timing | (corked ? PA_STREAM_START_CORKED : 0));
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            throw AudioOutputError(AudioOutputError::Kind::StreamFailed,
                                   pa_strerror(pa_context_errno(m_loop->context())));
        const bool ready = waitUntil(m_loop->mainloop(), timeout, [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!ready || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            throw AudioOutputError(AudioOutputError::Kind::StreamFailed,
                                   ready ? "the sound server refused the stream"
                                         : "the sound server did not open the stream in time");
        m_ready = true;
        fill();
    }

    void write(const QVector<float>& samples) override
    {
        LoopLock lock(m_loop->mainloop());
        if (m_ended)
            return;
        m_pending += samples;
        if (m_ready) {
            fill();
            // Less than the prebuffer (a short tail after a flush) would otherwise wait for more.
            if (pa_operation* op = pa_stream_trigger(m_stream, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }

    void drain() override
    {
        LoopLock lock(m_loop->mainloop());
        m_draining = true;
        startDrainIfEmpty();
    }

    void stop() override
    {
        LoopLock lock(m_loop->mainloop());
        if (m_ended)
            return;
        cancelDrain();
        m_pending.clear();
        m_readPos = 0;
        if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
        end(AudioStreamState::Stopped);
    }

    void setPaused(bool paused) override
    {
        LoopLock lock(m_loop->mainloop());
        if (m_ended || !m_stream)
            return;
        if (pa_operation* op = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    }

    void flush() override
    {
        LoopLock lock(m_loop->mainloop());
        if (m_ended || !m_stream)
            return;
        m_pending.clear();
        m_readPos = 0;
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
    }

    std::chrono::microseconds playedTime() const override
    {
        LoopLock lock(m_loop->mainloop());
        pa_usec_t time = 0;
        if (m_stream && pa_stream_get_time(m_stream, &time) == 0)
            m_lastTime = laterPlayedTime(m_lastTime, time);
        return std::chrono::microseconds(m_lastTime);
    }

private:
    static void onState(pa_stream* stream, void* user)
    {
        auto* self = static_cast<PulseAudioStream*>(user);
        if (self->m_ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->end(AudioStreamState::Failed);
        self->m_loop->signal();
    }

    static void onWritable(pa_stream*, size_t, void* user)
    {
        auto* self = static_cast<PulseAudioStream*>(user);
        if (self->m_ready)
            self->fill();
    }

    static void onDrained(pa_stream*, int success, void* user)
    {
        auto* self = static_cast<PulseAudioStream*>(user);
        if (self->m_drainOp) {
            pa_operation_unref(self->m_drainOp);
            self->m_drainOp = nullptr;
        }
        self->end(success ? AudioStreamState::Drained : AudioStreamState::Failed);
    }

    // Under the loop lock: hands the server as much as it asks for.
    void fill()
    {
        if (m_ended)
            return;
        const size_t writable = pa_stream_writable_size(m_stream);
        if (writable != size_t(-1)) {
            const size_t frameBytes = sizeof(float) * size_t(m_format.channels);
            const size_t available = size_t(m_pending.size() - m_readPos) * sizeof(float);
            const size_t bytes = std::min(writable, available) / frameBytes * frameBytes;
            if (bytes > 0
                && pa_stream_write(m_stream, m_pending.constData() + m_readPos, bytes, nullptr, 0, PA_SEEK_RELATIVE)
                    == 0) {
                m_readPos += qsizetype(bytes / sizeof(float));
                if (m_readPos == m_pending.size()) {
                    m_pending.clear();
                    m_readPos = 0;
                }
            }
        }
        startDrainIfEmpty();
    }

    void startDrainIfEmpty()
    {
        if (!m_draining || !m_ready || m_ended || m_drainOp || m_readPos < m_pending.size())
            return;
        m_drainOp = pa_stream_drain(m_stream, &PulseAudioStream::onDrained, this);
        if (!m_drainOp)
            end(AudioStreamState::Failed);
    }

    void cancelDrain()
    {
        if (m_drainOp) {
            pa_operation_cancel(m_drainOp);
            pa_operation_unref(m_drainOp);
            m_drainOp = nullptr;
        }
    }

    // Under the loop lock; the first end wins.
    void end(AudioStreamState state)
    {
        if (m_ended)
            return;
        m_ended = true;
        if (!m_callbacks.executor || !m_callbacks.onEnded)
            return;
        auto job = [alive = m_alive, onEnded = m_callbacks.onEnded, state] {
            if (alive->load())
                onEnded(state);
        };
        m_callbacks.executor->post(std::move(job));
    }

    std::shared_ptr<Loop> m_loop;
    const AudioFormat m_format;
    const AudioStreamCallbacks m_callbacks;
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
    pa_stream* m_stream = nullptr;
    pa_operation* m_drainOp = nullptr;
    QVector<float> m_pending;
    qsizetype m_readPos = 0;
    bool m_ready = false;
    bool m_draining = false;
    bool m_ended = false;
    mutable pa_usec_t m_lastTime = 0;
};

// A connection of its own to the sound server, a refused one as the output's error.
std::shared_ptr<Loop> connectedLoop(const PulseAudioOutputOptions& options)
{
    try {
        return std::make_shared<Loop>(options.applicationName, options.server, options.timeout);
    } catch (const Pulse::ConnectError& error) {
        throw AudioOutputError(AudioOutputError::Kind::NoServer, error.what());
    }
}

// The process's playback connection to a server, shared by every output and the latency hold while
// one of them holds it: each connection runs a thread of its own, which a reading would otherwise
// start (and a machine out of processes cannot give). Made again once the server dropped it.
std::shared_ptr<Loop> sharedLoop(const PulseAudioOutputOptions& options)
{
    // Never destroyed: an output may still be made during the process's exit.
    static auto* const mutex = new std::mutex;
    static auto* const loops = new std::map<std::pair<QString, QString>, std::weak_ptr<Loop>>;
    std::lock_guard lock(*mutex);
    std::weak_ptr<Loop>& kept = (*loops)[{options.server, options.applicationName}];
    if (std::shared_ptr<Loop> loop = kept.lock()) {
        LoopLock loopLock(loop->mainloop());
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(loop->context())))
            return loop;
    }
    std::shared_ptr<Loop> made = connectedLoop(options);
    kept = made;
    return made;
}

class PulseAudioOutput final : public AudioOutput
{
public:
    explicit PulseAudioOutput(const PulseAudioOutputOptions& options) : m_options(options), m_loop(sharedLoop(options))
    {
    }

    std::unique_ptr<AudioStream> openStream(const AudioFormat& format, AudioStreamCallbacks callbacks) override
    {
        auto stream = std::make_unique<PulseAudioStream>(m_loop, format, std::move(callbacks));
        stream->open(m_options.timeout, m_options.targetLatency);
        return stream;
    }

private:
    const PulseAudioOutputOptions m_options;
    std::shared_ptr<Loop> m_loop;
};

// The corked stream on the process's playback connection, which the hold keeps for the readings'
// streams. A server that goes away takes the stream and the sink's low latency with it: the hold
// is taken again once the server answers. The retries run on a thread that lives only while the
// server is away.
class PulseSinkLatencyHold final : public SinkLatencyHold
{
public:
    explicit PulseSinkLatencyHold(const PulseAudioOutputOptions& options) : m_options(options), m_held(take(options))
    {
        if (!watch(m_held))
            lost();
    }

    ~PulseSinkLatencyHold() override
    {
        std::thread reconnector;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            reconnector = std::move(m_reconnector);
        }
        m_wake.notify_all();
        if (reconnector.joinable())
            reconnector.join();
        release(m_held);
    }

private:
    struct Held
    {
        std::shared_ptr<Loop> loop;
        std::unique_ptr<PulseAudioStream> stream;
    };

    static Held take(const PulseAudioOutputOptions& options)
    {
        Held held{sharedLoop(options), nullptr};
        held.stream = std::make_unique<PulseAudioStream>(held.loop, AudioFormat{1, 48000}, AudioStreamCallbacks{});
        held.stream->open(options.timeout, options.targetLatency, true);
        return held;
    }

    // False when the connection is already gone. Takes the loop's lock: never called holding m_mutex.
    bool watch(const Held& held)
    {
        LoopLock lock(held.loop->mainloop());
        pa_context_set_state_callback(held.loop->context(), &PulseSinkLatencyHold::onContextState, this);
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(held.loop->context()));
    }

    static void release(Held& held)
    {
        if (!held.loop)
            return;
        {
            LoopLock lock(held.loop->mainloop());
            pa_context_set_state_callback(held.loop->context(), nullptr, nullptr);
        }
        held.stream.reset();
        held.loop.reset();
    }

    // On the loop's thread, its lock held.
    static void onContextState(pa_context* context, void* user)
    {
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return;
        // A lost connection says so once.
        pa_context_set_state_callback(context, nullptr, nullptr);
        static_cast<PulseSinkLatencyHold*>(user)->lost();
    }

    // Takes m_mutex, never a loop's lock: the loop threads call it holding theirs.
    void lost()
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
        if (m_stopping || m_reconnecting)
            return;
        // A reconnector that is not running has returned, or is about to, holding nothing.
        if (m_reconnector.joinable())
            m_reconnector.join();
        // Without its thread the hold is given up: readings play on, without the sink's low latency.
        m_reconnecting = fdn::tryStartThread(m_reconnector, QStringLiteral("pulse-sink-hold"),
                                             QStringLiteral("the sink's hold is not taken again"), [this] {
                                                 pthread_setname_np(pthread_self(), "pulse-sink-hold");
                                                 reconnect();
                                             });
    }

    void reconnect()
    {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_for(lock, m_options.reconnectInterval, [this] { return m_stopping; })) {
                    m_reconnecting = false;
                    return;
                }
                m_lost = false;
            }
            Held fresh;
            try {
                fresh = take(m_options);
            } catch (const AudioOutputError&) {
                continue; // still away
            }
            const bool alive = watch(fresh);
            {
                std::lock_guard lock(m_mutex);
                std::swap(m_held, fresh);
            }
            release(fresh);
            std::lock_guard lock(m_mutex);
            if (alive && !m_lost) {
                m_reconnecting = false;
                return;
            }
        }
    }

    const PulseAudioOutputOptions m_options;
    // The held connection, swapped under it; the flags and the reconnector's handle.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Held m_held;
    bool m_lost = false;
    bool m_reconnecting = false;
    bool m_stopping = false;
    std::thread m_reconnector;
};

} // namespace

std::unique_ptr<AudioOutput> makePulseAudioOutput(const PulseAudioOutputOptions& options)
{
    return std::make_unique<PulseAudioOutput>(options);
}

std::unique_ptr<SinkLatencyHold> holdSinkLatency(const PulseAudioOutputOptions& options)
{
    return std::make_unique<PulseSinkLatencyHold>(options);
}

} // namespace Platform
