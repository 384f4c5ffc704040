#include "Platform/AudioInput/audio_input.h"
#include "Platform/PulseAudio/pulse_loop.h"
#include "Foundation/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace Platform {
namespace {

using Pulse::Loop;
using Pulse::LoopLock;

QString propertyOf(const pa_proplist* properties, const char* key)
{
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

AudioSourceInfo infoFrom(const pa_source_info& source)
{
    AudioSourceInfo info;
    info.index = source.index;
    info.name = QString::fromUtf8(source.name ? source.name : "");
    info.description = QString::fromUtf8(source.description ? source.description : "");
    info.manufacturer = propertyOf(source.proplist, PA_PROP_DEVICE_VENDOR_NAME);
    info.bus = propertyOf(source.proplist, PA_PROP_DEVICE_BUS);
    info.profile = propertyOf(source.proplist, "bluetooth.protocol");
    if (info.profile.isEmpty())
        info.profile = propertyOf(source.proplist, PA_PROP_DEVICE_PROFILE_NAME);
    info.channels = source.sample_spec.channels;
    info.sampleRate = source.sample_spec.rate;
    info.hasPorts = source.n_ports > 0;
    if (source.active_port && source.active_port->description)
        info.activePortDescription = QString::fromUtf8(source.active_port->description);
    info.isMonitor = source.monitor_of_sink != PA_INVALID_INDEX
        || propertyOf(source.proplist, PA_PROP_DEVICE_CLASS) == QLatin1String("monitor");
    return info;
}

struct SourceQuery
{
    std::vector<AudioSourceInfo> sources;
    std::vector<std::pair<bool, float>> gains; // mute, volume, in the same order
    pa_threaded_mainloop* mainloop = nullptr;
};

void collectSource(pa_context*, const pa_source_info* source, int eol, void* user)
{
    auto* query = static_cast<SourceQuery*>(user);
    if (eol == 0 && source) {
        query->sources.push_back(infoFrom(*source));
        query->gains.emplace_back(source->mute != 0, float(pa_cvolume_avg(&source->volume)) / float(PA_VOLUME_NORM));
    }
    if (eol != 0)
        pa_threaded_mainloop_signal(query->mainloop, 0);
}

struct Subscriber
{
    std::shared_ptr<fdn::Executor> executor;
    std::function<void(const AudioInputEvent&)> onEvent;
    std::shared_ptr<std::atomic<bool>> alive;
};

class PulseAudioInput;

class PulseSubscription final : public AudioInputSubscription
{
public:
    PulseSubscription(std::weak_ptr<PulseAudioInput> owner, int id, std::shared_ptr<std::atomic<bool>> alive)
        : m_owner(std::move(owner))
        , m_id(id)
        , m_alive(std::move(alive))
    {
    }
    ~PulseSubscription() override;

private:
    std::weak_ptr<PulseAudioInput> m_owner;
    int m_id;
    std::shared_ptr<std::atomic<bool>> m_alive;
};

class PulseCaptureStream final : public AudioCaptureStream
{
public:
    PulseCaptureStream(std::shared_ptr<Loop> loop, AudioCaptureCallbacks callbacks)
        : m_loop(std::move(loop))
        , m_callbacks(std::move(callbacks))
    {
    }

    ~PulseCaptureStream() override
    {
        LoopLock lock(m_loop->mainloop());
        close();
    }

    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }

    void open(const AudioCaptureRequest& request, std::chrono::milliseconds timeout)
    {
        LoopLock lock(m_loop->mainloop());
        pa_context* context = m_loop->context();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(request.sampleRate), uint8_t(request.channels)};
        if (!pa_sample_spec_valid(&spec))
            throw AudioInputError(AudioInputStatus::deviceUnsupportedFormat, "unsupported capture format");
        m_stream = pa_stream_new(context, "Capture", &spec, nullptr);
        if (!m_stream)
            throw AudioInputError(audioInputStatusFromServerError(pa_context_errno(context)),
                                  pa_strerror(pa_context_errno(context)));
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onReadable, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(
            pa_usec_to_bytes(pa_usec_t(std::chrono::microseconds(request.fragment).count()), &spec));
        // A stream the server moved to another source when ours went would record the wrong
        // microphone without a word: it must fail instead, which is what device loss means here.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const QByteArray device = QByteArray::number(request.sourceIndex);
        if (pa_stream_connect_record(m_stream, device.constData(), &attr, flags) < 0)
            throw AudioInputError(audioInputStatusFromServerError(pa_context_errno(context)),
                                  pa_strerror(pa_context_errno(context)));
        const bool settled = Pulse::waitUntil(m_loop->mainloop(), timeout, [this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled)
            throw AudioInputError(AudioInputStatus::hardwareNotReady,
                                  "the sound server did not open the capture stream in time");
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const int error = pa_context_errno(context);
            throw AudioInputError(error == PA_OK ? AudioInputStatus::hardwareBadDevice
                                                 : audioInputStatusFromServerError(error),
                                  "the sound server refused the capture stream");
        }
        const pa_sample_spec* actual = pa_stream_get_sample_spec(m_stream);
        m_sampleRate = int(actual->rate);
        m_channels = actual->channels;
        m_ready = true;
    }

private:
    void close()
    {
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void onState(pa_stream* stream, void* user)
    {
        auto* self = static_cast<PulseCaptureStream*>(user);
        self->m_loop->signal();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!self->m_ready || PA_STREAM_IS_GOOD(state) || self->m_failed)
            return;
        self->m_failed = true;
        const int error = pa_context_errno(pa_stream_get_context(stream));
        if (self->m_callbacks.onFailed)
            self->m_callbacks.onFailed(error == PA_OK ? AudioInputStatus::hardwareBadDevice
                                                      : audioInputStatusFromServerError(error));
    }

    static void onReadable(pa_stream* stream, size_t, void* user)
    {
        auto* self = static_cast<PulseCaptureStream*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (no data for a stretch) carries nothing to hand on.
            if (data && self->m_callbacks.onSamples)
                self->m_callbacks.onSamples(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t));
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<Loop> m_loop;
    AudioCaptureCallbacks m_callbacks;
    pa_stream* m_stream = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    bool m_ready = false;
    bool m_failed = false;
};

class PulseAudioInput final : public AudioInput, public std::enable_shared_from_this<PulseAudioInput>
{
public:
    explicit PulseAudioInput(const PulseAudioInputOptions& options) : m_options(options) {}

    ~PulseAudioInput() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        {
            std::lock_guard lock(m_wakeMutex);
            m_reconnectorEnded = true;
            ++m_wakeups;
        }
        m_wake.notify_all();
        if (m_reconnector.joinable())
            m_reconnector.join();
        dropConnection();
    }

    void begin()
    {
        std::unique_lock lock(m_mutex);
        tryConnectLocked();
        if (!m_loop)
            wakeReconnector();
    }

    std::vector<AudioSourceInfo> sources() override { return querySources().sources; }

    std::optional<AudioSourceInfo> source(std::uint32_t index) override
    {
        SourceQuery query;
        if (!queryOne(index, query) || query.sources.empty())
            return std::nullopt;
        return query.sources.front();
    }

    std::uint32_t defaultSourceIndex() override
    {
        const std::shared_ptr<Loop> loop = connection();
        LoopLock lock(loop->mainloop());
        struct Answer
        {
            QByteArray name;
            pa_threaded_mainloop* mainloop;
        } answer{{}, loop->mainloop()};
        auto onServer = [](pa_context*, const pa_server_info* info, void* user) {
            auto* a = static_cast<Answer*>(user);
            if (info && info->default_source_name)
                a->name = info->default_source_name;
            pa_threaded_mainloop_signal(a->mainloop, 0);
        };
        if (!Pulse::awaitOperation(loop->mainloop(), m_options.timeout,
                                   [&] { return pa_context_get_server_info(loop->context(), onServer, &answer); }))
            throw failure(loop, "the default input cannot be read");
        if (answer.name.isEmpty())
            return noAudioSource;
        SourceQuery query;
        query.mainloop = loop->mainloop();
        // A default that names a source which is gone means there is none.
        Pulse::awaitOperation(loop->mainloop(), m_options.timeout, [&] {
            return pa_context_get_source_info_by_name(loop->context(), answer.name.constData(), collectSource, &query);
        });
        return query.sources.empty() ? noAudioSource : query.sources.front().index;
    }

    std::optional<bool> isMuted(std::uint32_t index) override
    {
        SourceQuery query;
        if (!queryOne(index, query) || query.gains.empty())
            return std::nullopt;
        return query.gains.front().first;
    }

    std::optional<float> volume(std::uint32_t index) override
    {
        SourceQuery query;
        if (!queryOne(index, query) || query.gains.empty())
            return std::nullopt;
        return query.gains.front().second;
    }

    // Decided when connecting: a server that let us in answers our requests, so no request is
    // needed here (the recorder asks on the main thread, before each preroll and every second
    // while someone watches).
    AudioInputAccess access() override
    {
        std::unique_lock lock(m_mutex);
        if (!m_loop)
            tryConnectLocked();
        return accessLocked();
    }

    std::unique_ptr<AudioInputSubscription> subscribe(std::shared_ptr<fdn::Executor> executor,
                                                      std::function<void(const AudioInputEvent&)> onEvent) override
    {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        std::lock_guard lock(m_subscribersMutex);
        const int id = m_nextSubscriber++;
        m_subscribers[id] = Subscriber{std::move(executor), std::move(onEvent), alive};
        return std::make_unique<PulseSubscription>(weak_from_this(), id, alive);
    }

    void unsubscribe(int id)
    {
        std::lock_guard lock(m_subscribersMutex);
        m_subscribers.erase(id);
    }

    std::unique_ptr<AudioCaptureStream> openCapture(const AudioCaptureRequest& request,
                                                    AudioCaptureCallbacks callbacks) override
    {
        auto stream = std::make_unique<PulseCaptureStream>(connection(), std::move(callbacks));
        stream->open(request, m_options.timeout);
        return stream;
    }

private:
    // The live connection, reaching for the server once more when there is none.
    std::shared_ptr<Loop> connection()
    {
        std::unique_lock lock(m_mutex);
        if (!m_loop)
            tryConnectLocked();
        if (!m_loop)
            throw AudioInputError(m_lastConnectStatus, "no sound server");
        return m_loop;
    }

    AudioInputError failure(const std::shared_ptr<Loop>& loop, const char* what) const
    {
        const int error = pa_context_errno(loop->context());
        const std::int32_t status = error == PA_OK ? AudioInputStatus::hardwareNotReady
                                                   : audioInputStatusFromServerError(error);
        return AudioInputError(status, std::string(what) + ": " + pa_strerror(error));
    }

    SourceQuery querySources()
    {
        const std::shared_ptr<Loop> loop = connection();
        LoopLock lock(loop->mainloop());
        SourceQuery query;
        query.mainloop = loop->mainloop();
        if (!Pulse::awaitOperation(loop->mainloop(), m_options.timeout, [&] {
                return pa_context_get_source_info_list(loop->context(), collectSource, &query);
            }))
            throw failure(loop, "the input list cannot be read");
        return query;
    }

    bool queryOne(std::uint32_t index, SourceQuery& query)
    {
        try {
            const std::shared_ptr<Loop> loop = connection();
            LoopLock lock(loop->mainloop());
            query.mainloop = loop->mainloop();
            return Pulse::awaitOperation(loop->mainloop(), m_options.timeout, [&] {
                return pa_context_get_source_info_by_index(loop->context(), index, collectSource, &query);
            });
        } catch (const AudioInputError&) {
            return false;
        }
    }

    // Holds m_mutex.
    AudioInputAccess accessLocked() const
    {
        return !m_loop && m_lastConnectStatus == AudioInputStatus::devicePermissions ? AudioInputAccess::Denied
                                                                                     : AudioInputAccess::Granted;
    }

    // Holds m_mutex: the access answer changes only with a connection's start, end or refusal.
    void noteAccessLocked()
    {
        const AudioInputAccess now = accessLocked();
        if (now == m_lastAccess)
            return;
        m_lastAccess = now;
        publish({AudioInputEventKind::AccessChanged, noAudioSource});
    }

    // Holds m_mutex.
    void tryConnectLocked()
    {
        try {
            auto loop = std::make_shared<Loop>(m_options.applicationName, m_options.server, m_options.timeout,
                                               "com.vorela.AudioDeviceListener");
            install(*loop);
            m_loop = std::move(loop);
            m_lastConnectStatus = AudioInputStatus::noErr;
            m_restartPending = m_everConnected;
            if (m_restartPending)
                wakeReconnector();
            m_everConnected = true;
        } catch (const Pulse::ConnectError& error) {
            const std::string text = error.what();
            const std::string denied = pa_strerror(PA_ERR_ACCESS);
            m_lastConnectStatus = text.size() >= denied.size()
                    && text.compare(text.size() - denied.size(), denied.size(), denied) == 0
                ? AudioInputStatus::devicePermissions
                : AudioInputStatus::hardwareNotRunning;
        }
        noteAccessLocked();
    }

    // Watches the connection and the source and server events on it.
    void install(Loop& loop)
    {
        LoopLock lock(loop.mainloop());
        m_watched = {loop.mainloop(), loop.context(), this};
        pa_context_set_state_callback(loop.context(), &PulseAudioInput::onContextState, &m_watched);
        pa_context_set_subscribe_callback(loop.context(), &PulseAudioInput::onServerEvent, &m_watched);
        // What an event has to be compared with: each source's active port and the default.
        struct Seed
        {
            PulseAudioInput* self;
            pa_threaded_mainloop* mainloop;
        } seed{this, loop.mainloop()};
        auto onSource = [](pa_context*, const pa_source_info* source, int eol, void* user) {
            auto* s = static_cast<Seed*>(user);
            if (eol == 0 && source)
                s->self->m_seen[source->index] = seenOf(*source);
            if (eol != 0)
                pa_threaded_mainloop_signal(s->mainloop, 0);
        };
        m_seen.clear();
        Pulse::awaitOperation(loop.mainloop(), m_options.timeout,
                              [&] { return pa_context_get_source_info_list(loop.context(), onSource, &seed); });
        auto onServer = [](pa_context*, const pa_server_info* info, void* user) {
            auto* s = static_cast<Seed*>(user);
            s->self->m_defaultSource = info && info->default_source_name ? info->default_source_name : "";
            pa_threaded_mainloop_signal(s->mainloop, 0);
        };
        Pulse::awaitOperation(loop.mainloop(), m_options.timeout,
                              [&] { return pa_context_get_server_info(loop.context(), onServer, &seed); });
        // The loop's waits end only when a callback signals.
        auto onSubscribed = [](pa_context*, int, void* user) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
        };
        Pulse::awaitOperation(loop.mainloop(), m_options.timeout, [&] {
            return pa_context_subscribe(
                loop.context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                onSubscribed, loop.mainloop());
        });
    }

    // What a source's change event is compared with.
    struct Seen
    {
        QByteArray port;
        bool muted = false;
        pa_volume_t volume = PA_VOLUME_MUTED;
        bool operator==(const Seen&) const = default;
    };

    static Seen seenOf(const pa_source_info& source)
    {
        Seen seen;
        seen.port = source.active_port && source.active_port->name ? QByteArray(source.active_port->name)
                                                                   : QByteArray();
        seen.muted = source.mute != 0;
        seen.volume = pa_cvolume_avg(&source.volume);
        return seen;
    }

    struct Watched
    {
        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        PulseAudioInput* self = nullptr;
    };

    static void onContextState(pa_context* context, void* user)
    {
        auto* watched = static_cast<Watched*>(user);
        pa_threaded_mainloop_signal(watched->mainloop, 0);
        // Not m_mutex: a thread holding it may be waiting on this loop.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            watched->self->m_lost = true;
            watched->self->wakeReconnector();
        }
    }

    // On the loop's thread, loop lock held.
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* user)
    {
        auto* watched = static_cast<Watched*>(user);
        PulseAudioInput* self = watched->self;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
                // A change may come before its new: nothing is compared until the seed lands.
                self->m_seen.erase(index);
                self->publish({AudioInputEventKind::SourceAdded, index});
                self->refreshSeen(context, index, false);
            } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->m_seen.erase(index);
                self->publish({AudioInputEventKind::SourceRemoved, index});
            } else {
                self->refreshSeen(context, index, true);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            auto onServer = [](pa_context*, const pa_server_info* info, void* userData) {
                auto* s = static_cast<PulseAudioInput*>(userData);
                const QByteArray name = info && info->default_source_name ? info->default_source_name : "";
                if (name == s->m_defaultSource)
                    return;
                s->m_defaultSource = name;
                s->publish({AudioInputEventKind::DefaultSourceChanged, noAudioSource});
            };
            if (pa_operation* operation = pa_context_get_server_info(context, onServer, self))
                pa_operation_unref(operation);
        }
    }

    void refreshSeen(pa_context* context, uint32_t index, bool report)
    {
        auto onSource = report ? &PulseAudioInput::onChangeReported : &PulseAudioInput::onSeenSeeded;
        if (pa_operation* operation = pa_context_get_source_info_by_index(context, index, onSource, this))
            pa_operation_unref(operation);
    }

    static void onSeenSeeded(pa_context*, const pa_source_info* source, int eol, void* user)
    {
        if (eol == 0 && source)
            static_cast<PulseAudioInput*>(user)->m_seen[source->index] = seenOf(*source);
    }

    // A source's change event also comes for a stream starting or ending on it: only what the
    // subscribers care for is reported.
    static void onChangeReported(pa_context*, const pa_source_info* source, int eol, void* user)
    {
        auto* self = static_cast<PulseAudioInput*>(user);
        if (eol != 0 || !source)
            return;
        const Seen now = seenOf(*source);
        auto [it, inserted] = self->m_seen.try_emplace(source->index, now);
        if (inserted || it->second == now)
            return;
        const Seen before = std::exchange(it->second, now);
        if (before.port != now.port)
            self->publish({AudioInputEventKind::ActivePortChanged, source->index});
        if (before.muted != now.muted || before.volume != now.volume)
            self->publish({AudioInputEventKind::GainChanged, source->index});
    }

    void publish(const AudioInputEvent& event)
    {
        std::lock_guard lock(m_subscribersMutex);
        for (const auto& [id, subscriber] : m_subscribers) {
            auto onEvent = subscriber.onEvent;
            auto alive = subscriber.alive;
            subscriber.executor->post([onEvent, alive, event] {
                if (alive->load())
                    onEvent(event);
            });
        }
    }

    void dropConnection()
    {
        std::shared_ptr<Loop> old;
        {
            std::lock_guard lock(m_mutex);
            old = std::move(m_loop);
            noteAccessLocked();
        }
        if (!old)
            return;
        {
            LoopLock lock(old->mainloop());
            pa_context_set_subscribe_callback(old->context(), nullptr, nullptr);
            pa_context_set_state_callback(old->context(), nullptr, nullptr);
        }
        // Streams still holding it end with it; the loop stops when the last one lets go.
        old.reset();
    }

    // Any thread, with or without m_mutex or a loop's lock: the reconnector it may join has
    // already let go of every lock.
    void wakeReconnector()
    {
        {
            std::lock_guard lock(m_wakeMutex);
            ++m_wakeups;
            if (!m_reconnectorRunning && !m_reconnectorEnded) {
                if (m_reconnector.joinable())
                    m_reconnector.join();
                m_reconnectorRunning = fdn::tryStartThread(m_reconnector, QStringLiteral("pulse-reconnect"),
                                                           QStringLiteral("the next wake tries again"), [this] {
                                                               pthread_setname_np(pthread_self(), "pulse-reconnect");
                                                               reconnectLoop();
                                                           });
            }
        }
        m_wake.notify_all();
    }

    // Brings the connection back after the server went away, then says so. It runs only while
    // there is something to do: a connected input holds no thread for it.
    void reconnectLoop()
    {
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(m_wakeMutex);
                seen = m_wakeups;
            }
            bool connected = false;
            {
                std::unique_lock lock(m_mutex);
                if (m_stopping)
                    return;
                if (m_lost.exchange(false)) {
                    lock.unlock();
                    dropConnection();
                    lock.lock();
                }
                if (!m_loop)
                    tryConnectLocked();
                if (m_restartPending) {
                    m_restartPending = false;
                    lock.unlock();
                    publish({AudioInputEventKind::ServerRestarted, noAudioSource});
                    lock.lock();
                }
                if (m_stopping)
                    return;
                connected = m_loop != nullptr && !m_lost.load();
            }
            std::unique_lock wake(m_wakeMutex);
            const auto woken = [&] { return m_wakeups != seen; };
            if (connected && !woken()) {
                m_reconnectorRunning = false;
                return;
            }
            if (!connected)
                m_wake.wait_for(wake, m_options.reconnectInterval, woken);
        }
    }

    const PulseAudioInputOptions m_options;
    std::mutex m_mutex; // the connection and the reconnection state
    // The wake-up count and the reconnector's start: never held while taking m_mutex or a loop's lock.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::uint64_t m_wakeups = 0;
    bool m_reconnectorRunning = false;
    bool m_reconnectorEnded = false;
    std::shared_ptr<Loop> m_loop;
    std::int32_t m_lastConnectStatus = AudioInputStatus::hardwareNotRunning;
    AudioInputAccess m_lastAccess = AudioInputAccess::Granted;
    std::atomic<bool> m_lost{false};
    bool m_stopping = false;
    bool m_everConnected = false;
    bool m_restartPending = false;
    std::thread m_reconnector;
    Watched m_watched;
    // Touched on the loop's thread (or before it reports events).
    std::map<uint32_t, Seen> m_seen;
    QByteArray m_defaultSource;
    std::mutex m_subscribersMutex; // never held while taking the loop lock
    std::map<int, Subscriber> m_subscribers;
    int m_nextSubscriber = 0;
};

PulseSubscription::~PulseSubscription()
{
    m_alive->store(false);
    if (auto owner = m_owner.lock())
        owner->unsubscribe(m_id);
}

} // namespace

std::shared_ptr<AudioInput> makePulseAudioInput(const PulseAudioInputOptions& options)
{
    auto input = std::make_shared<PulseAudioInput>(options);
    input->begin();
    return input;
}

} // namespace Platform
