#include "Platform/AudioDucking/pulse_output_ducker.h"

#include "Platform/AudioDucking/duck_guardian.h"
#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/feeding_streams.h"
#include "Platform/PulseAudio/pulse_loop.h"

#include "Foundation/executor.h"

#include <pulse/ext-stream-restore.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

namespace Platform {
namespace {

using Pulse::awaitOperation;
using Pulse::Loop;
using Pulse::LoopLock;
using std::chrono::milliseconds;

// The property under which the server's volume memory files a stream.
constexpr char restoreIdProperty[] = "module-stream-restore.id";

struct SinkInput
{
    std::uint32_t index = PA_INVALID_INDEX;
    long long pid = -1;
    QString application;
    QString restoreKey;
    pa_cvolume volume{};
    bool mute = false;
    bool volumeWritable = false;
};

QString property(const pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// The server's own key when it filed the stream, else the one it would give it.
QString restoreKeyOf(const pa_proplist* list)
{
    const QString id = property(list, restoreIdProperty);
    if (!id.isEmpty())
        return id;
    const std::pair<const char*, const char*> sources[] = {
        {PA_PROP_MEDIA_ROLE, "sink-input-by-media-role:"},
        {PA_PROP_APPLICATION_ID, "sink-input-by-application-id:"},
        {PA_PROP_APPLICATION_NAME, "sink-input-by-application-name:"},
        {PA_PROP_MEDIA_NAME, "sink-input-by-media.name:"},
    };
    for (const auto& [key, prefix] : sources) {
        const QString value = property(list, key);
        if (!value.isEmpty())
            return QLatin1String(prefix) + value;
    }
    return {};
}

SinkInput sinkInputOf(const pa_sink_input_info* info)
{
    SinkInput s;
    s.index = info->index;
    bool ok = false;
    s.pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    if (!ok)
        s.pid = -1;
    s.application = property(info->proplist, PA_PROP_APPLICATION_NAME);
    s.restoreKey = restoreKeyOf(info->proplist);
    s.volume = info->volume;
    s.mute = info->mute != 0;
    s.volumeWritable = info->has_volume && info->volume_writable && pa_cvolume_valid(&info->volume);
    return s;
}

std::vector<std::uint32_t> rawVolumes(const pa_cvolume& volume)
{
    return std::vector<std::uint32_t>(volume.values, volume.values + volume.channels);
}

std::optional<pa_cvolume> cvolumeOf(const std::vector<std::uint32_t>& values)
{
    if (values.empty() || values.size() > PA_CHANNELS_MAX)
        return std::nullopt;
    pa_cvolume volume{};
    volume.channels = std::uint8_t(values.size());
    std::copy(values.begin(), values.end(), volume.values);
    if (!pa_cvolume_valid(&volume))
        return std::nullopt;
    return volume;
}

bool sameVolume(const pa_cvolume& volume, const std::vector<std::uint32_t>& values)
{
    const auto other = cvolumeOf(values);
    return other && pa_cvolume_equal(&volume, &*other);
}

// The calls below hold the loop's lock and wait a bounded time; each answers nothing on failure.

std::optional<std::uint32_t> serverCookie(const Loop& loop, milliseconds timeout)
{
    std::optional<std::uint32_t> cookie;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* user) {
        if (info)
            *static_cast<std::optional<std::uint32_t>*>(user) = info->cookie;
    };
    if (!awaitOperation(loop.mainloop(), timeout,
                        [&] { return pa_context_get_server_info(loop.context(), onInfo, &cookie); }))
        return std::nullopt;
    return cookie;
}

std::optional<std::vector<SinkInput>> sinkInputs(const Loop& loop, milliseconds timeout)
{
    struct Result
    {
        std::vector<SinkInput> inputs;
        bool failed = false;
    } result;
    auto onInfo = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        if (eol < 0)
            r->failed = true;
        else if (!eol && info)
            r->inputs.push_back(sinkInputOf(info));
    };
    if (!awaitOperation(loop.mainloop(), timeout,
                        [&] { return pa_context_get_sink_input_info_list(loop.context(), onInfo, &result); })
        || result.failed)
        return std::nullopt;
    return std::move(result.inputs);
}

long long processIdOf(const pa_proplist* list)
{
    bool ok = false;
    const long long pid = property(list, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    return ok ? pid : -1;
}

// The module that made a stream; none for a program's stream (the protocol's module owns those).
std::uint32_t madeBy(std::uint32_t ownerModule, std::uint32_t client)
{
    return client == PA_INVALID_INDEX ? ownerModule : SoundRoutes::none;
}

// One list of the server's into `into`; false when it did not answer.
template<typename Info, typename Item, typename Start>
bool listInto(const Loop& loop, milliseconds timeout, std::vector<Item>& into, Item (*convert)(const Info*),
              Start start)
{
    struct Result
    {
        std::vector<Item>* items;
        Item (*convert)(const Info*);
        bool failed = false;
    } result{&into, convert};
    auto onInfo = [](pa_context*, const Info* info, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        if (eol < 0)
            r->failed = true;
        else if (!eol && info)
            r->items->push_back(r->convert(info));
    };
    return awaitOperation(loop.mainloop(), timeout, [&] { return start(loop.context(), onInfo, &result); })
        && !result.failed;
}

// The streams that carry the microphone we record: never lowered. None known when the server
// does not say.
std::set<std::uint32_t> feedingOurCapture(const Loop& loop, milliseconds timeout)
{
    SoundRoutes routes;
    using R = SoundRoutes;
    const bool listed =
        listInto<pa_source_info>(
            loop, timeout, routes.sources,
            +[](const pa_source_info* i) {
                return R::Source{i->index, i->monitor_of_sink, i->owner_module};
            },
            pa_context_get_source_info_list)
        && listInto<pa_sink_info>(
            loop, timeout, routes.sinks,
            +[](const pa_sink_info* i) {
                return R::Sink{i->index, i->owner_module};
            },
            pa_context_get_sink_info_list)
        && listInto<pa_sink_input_info>(
            loop, timeout, routes.sinkInputs,
            +[](const pa_sink_input_info* i) {
                return R::SinkInput{i->index, i->sink, madeBy(i->owner_module, i->client), processIdOf(i->proplist)};
            },
            pa_context_get_sink_input_info_list)
        && listInto<pa_source_output_info>(
            loop, timeout, routes.sourceOutputs,
            +[](const pa_source_output_info* i) {
                return R::SourceOutput{i->source, madeBy(i->owner_module, i->client), processIdOf(i->proplist)};
            },
            pa_context_get_source_output_info_list);
    if (!listed)
        return {};
    return sinkInputsFeedingCapture(routes, ::getpid());
}

// Found, gone (the inner nothing), or unknown (the outer nothing: the server did not answer).
std::optional<std::optional<SinkInput>> sinkInput(const Loop& loop, std::uint32_t index, milliseconds timeout)
{
    struct Result
    {
        std::optional<SinkInput> input;
        bool gone = false;
    } result;
    auto onInfo = [](pa_context* context, const pa_sink_input_info* info, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        if (eol < 0)
            r->gone = pa_context_errno(context) == PA_ERR_NOENTITY;
        else if (!eol && info)
            r->input = sinkInputOf(info);
    };
    if (!awaitOperation(loop.mainloop(), timeout,
                        [&] { return pa_context_get_sink_input_info(loop.context(), index, onInfo, &result); }))
        return std::nullopt;
    if (!result.input && !result.gone)
        return std::nullopt;
    return result.input;
}

void onSuccess(pa_context*, int success, void* user)
{
    *static_cast<bool*>(user) = success != 0;
}

bool setVolume(const Loop& loop, std::uint32_t index, const pa_cvolume& volume, milliseconds timeout)
{
    bool ok = false;
    return awaitOperation(
               loop.mainloop(), timeout,
               [&] { return pa_context_set_sink_input_volume(loop.context(), index, &volume, onSuccess, &ok); })
        && ok;
}

bool setMute(const Loop& loop, std::uint32_t index, bool mute, milliseconds timeout)
{
    bool ok = false;
    return awaitOperation(
               loop.mainloop(), timeout,
               [&] { return pa_context_set_sink_input_mute(loop.context(), index, mute ? 1 : 0, onSuccess, &ok); })
        && ok;
}

struct RememberedEntry
{
    QByteArray name;
    pa_channel_map map{};
    pa_cvolume volume{};
    QByteArray device;
    bool mute = false;
};

// What the server remembers per program; nothing listed when it keeps no such memory.
std::optional<std::vector<RememberedEntry>> rememberedEntries(const Loop& loop, milliseconds timeout)
{
    struct Result
    {
        std::vector<RememberedEntry> entries;
        bool failed = false;
    } result;
    auto onInfo = [](pa_context*, const pa_ext_stream_restore_info* info, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        if (eol < 0) {
            r->failed = true;
        } else if (!eol && info && info->name) {
            RememberedEntry e;
            e.name = info->name;
            e.map = info->channel_map;
            e.volume = info->volume;
            e.device = info->device ? QByteArray(info->device) : QByteArray();
            e.mute = info->mute != 0;
            r->entries.push_back(std::move(e));
        }
    };
    if (!awaitOperation(loop.mainloop(), timeout,
                        [&] { return pa_ext_stream_restore_read(loop.context(), onInfo, &result); }))
        return std::nullopt;
    if (result.failed) {
        // No such memory on this server: nothing of the stream was kept.
        if (pa_context_errno(loop.context()) == PA_ERR_NOEXTENSION)
            return std::vector<RememberedEntry>{};
        return std::nullopt;
    }
    return std::move(result.entries);
}

bool writeRemembered(const Loop& loop, const RememberedEntry& entry, milliseconds timeout)
{
    pa_ext_stream_restore_info info{};
    info.name = entry.name.constData();
    info.channel_map = entry.map;
    info.volume = entry.volume;
    info.device = entry.device.isEmpty() ? nullptr : entry.device.constData();
    info.mute = entry.mute ? 1 : 0;
    bool ok = false;
    return awaitOperation(
               loop.mainloop(), timeout,
               [&] {
        return pa_ext_stream_restore_write(loop.context(), PA_UPDATE_REPLACE, &info, 1, 0, onSuccess, &ok);
               })
        && ok;
}

// Gives back a stream that is gone (or of an earlier server) through what the server remembers
// for its program, if that still is the ducked sound. False when the server did not answer.
bool restoreRemembered(const Loop& loop, const DuckedStream& stream,
                       std::optional<std::vector<RememberedEntry>>& memory, milliseconds timeout)
{
    if (stream.restoreKey.isEmpty())
        return true;
    if (!memory)
        memory = rememberedEntries(loop, timeout);
    if (!memory)
        return false;
    const QByteArray key = stream.restoreKey.toUtf8();
    auto found = std::find_if(memory->begin(), memory->end(), [&](const RememberedEntry& e) { return e.name == key; });
    if (found == memory->end())
        return true;
    RememberedEntry entry = *found;
    if (stream.muteMode) {
        if (entry.mute != stream.duckedMute)
            return true;
        entry.mute = stream.originalMute;
    } else {
        const auto original = cvolumeOf(stream.originalVolume);
        if (!pa_cvolume_valid(&entry.volume) || !sameVolume(entry.volume, stream.duckedVolume) || !original)
            return true;
        entry.volume = *original;
    }
    if (!writeRemembered(loop, entry, timeout))
        return false;
    *found = entry;
    return true;
}

// Gives back one stream; false when the server did not answer (the stream stays journalled).
bool restoreStream(const Loop& loop, std::optional<std::uint32_t> cookie, const DuckedStream& stream,
                   std::optional<std::vector<RememberedEntry>>& memory, milliseconds timeout)
{
    if (cookie && *cookie == stream.serverCookie) {
        const auto current = sinkInput(loop, stream.sinkInput, timeout);
        if (!current)
            return false;
        if (*current && (*current)->restoreKey == stream.restoreKey) {
            const SinkInput& live = **current;
            // Someone else set it meanwhile (the user, the program): theirs stands.
            if (stream.muteMode) {
                if (live.mute != stream.duckedMute)
                    return true;
                return setMute(loop, live.index, stream.originalMute, timeout);
            }
            const auto original = cvolumeOf(stream.originalVolume);
            if (!original || live.volume.channels != original->channels
                || !sameVolume(live.volume, stream.duckedVolume))
                return true;
            return setVolume(loop, live.index, *original, timeout);
        }
    }
    return restoreRemembered(loop, stream, memory, timeout);
}

// The streams that could not be given back.
std::vector<DuckedStream> restoreStreams(const Loop& loop, const std::vector<DuckedStream>& streams,
                                         milliseconds timeout)
{
    std::vector<DuckedStream> left;
    if (streams.empty())
        return left;
    const std::optional<std::uint32_t> cookie = serverCookie(loop, timeout);
    std::optional<std::vector<RememberedEntry>> memory;
    for (const DuckedStream& stream : streams) {
        if (!restoreStream(loop, cookie, stream, memory, timeout))
            left.push_back(stream);
    }
    return left;
}

std::unique_ptr<Loop> connect(const QString& server, milliseconds timeout)
{
    try {
        return std::make_unique<Loop>(QStringLiteral("Vorela"), server, timeout);
    } catch (const Pulse::ConnectError&) {
        return nullptr;
    }
}

bool connected(const Loop& loop)
{
    LoopLock lock(loop.mainloop());
    return pa_context_get_state(loop.context()) == PA_CONTEXT_READY;
}

} // namespace

struct PulseOutputDucker::State : std::enable_shared_from_this<State>
{
    State(fdn::Executor& e, PulseDuckerOptions o) : executor(e), options(std::move(o))
    {
        if (options.journalFolder.isEmpty())
            options.journalFolder = duckJournalFolder();
        journalPath = duckJournalPath(options.journalFolder, ::getpid());
    }

    fdn::Executor& executor;
    PulseDuckerOptions options;
    QString journalPath;
    std::mutex mutex;
    bool ducking = false;
    float level = 1;
    bool mute = false;
    std::uint32_t cookie = 0;
    std::vector<DuckedStream> streams;
    DuckGuardian guardian;
    // What the server's callbacks hold of us.
    std::unique_ptr<std::weak_ptr<State>> subscriptionHandle;
    // Last: it goes first, so no callback of its thread outlives the rest.
    std::unique_ptr<Loop> loop;

    bool duck(float duckLevel, bool muteInstead);
    void restore();
    void duckNewStream(std::uint32_t index);
    // Journals then lowers `inputs`, but not those in `feeding`; the journal's write comes before
    // any volume's.
    void duckInputs(const std::vector<SinkInput>& inputs, const std::set<std::uint32_t>& feeding);
    bool subscribe();
};

namespace {

void onSinkInputEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT
        || (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    auto* state = static_cast<std::weak_ptr<PulseOutputDucker::State>*>(user);
    auto strong = state->lock();
    if (!strong)
        return;
    // Never from the server's thread: the work waits on that very thread's answers.
    strong->executor.post([weak = *state, index] {
        if (auto s = weak.lock())
            s->duckNewStream(index);
    });
}

} // namespace

bool PulseOutputDucker::State::subscribe()
{
    subscriptionHandle = std::make_unique<std::weak_ptr<State>>(weak_from_this());
    LoopLock lock(loop->mainloop());
    pa_context_set_subscribe_callback(loop->context(), onSinkInputEvent, subscriptionHandle.get());
    bool ok = false;
    return awaitOperation(
               loop->mainloop(), options.timeout,
               [&] { return pa_context_subscribe(loop->context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, onSuccess, &ok); })
        && ok;
}

bool PulseOutputDucker::State::duck(float duckLevel, bool muteInstead)
{
    if (ducking)
        return true;
    loop = connect(options.server, options.timeout);
    if (!loop)
        return false;
    std::optional<std::uint32_t> serverId;
    std::optional<std::vector<SinkInput>> inputs;
    std::set<std::uint32_t> feeding;
    if (subscribe()) {
        LoopLock lock(loop->mainloop());
        serverId = serverCookie(*loop, options.timeout);
        if (serverId)
            inputs = sinkInputs(*loop, options.timeout);
        if (inputs)
            feeding = feedingOurCapture(*loop, options.timeout);
    }
    if (!inputs) {
        loop.reset();
        return false;
    }
    ducking = true;
    level = std::isnan(duckLevel) ? 1.0f : std::clamp(duckLevel, 0.0f, 1.0f);
    mute = muteInstead;
    cookie = *serverId;
    // Before the first write: from here on a crash of ours is covered by the guardian.
    guardian.ensureRunning(journalPath);
    duckInputs(*inputs, feeding);
    return true;
}

void PulseOutputDucker::State::duckInputs(const std::vector<SinkInput>& inputs, const std::set<std::uint32_t>& feeding)
{
    const long long self = ::getpid();
    std::vector<DuckedStream> added;
    for (const SinkInput& input : inputs) {
        if (input.pid == self || input.index == PA_INVALID_INDEX || feeding.count(input.index))
            continue;
        if (std::any_of(streams.begin(), streams.end(),
                        [&](const DuckedStream& s) { return s.sinkInput == input.index; }))
            continue;
        if (!mute && !input.volumeWritable)
            continue;
        DuckedStream s;
        s.serverCookie = cookie;
        s.sinkInput = input.index;
        s.application = input.application;
        s.restoreKey = input.restoreKey;
        s.muteMode = mute;
        s.originalVolume = rawVolumes(input.volume);
        s.originalMute = input.mute;
        s.duckedMute = mute ? true : input.mute;
        s.duckedVolume = s.originalVolume;
        if (!mute) {
            for (std::uint32_t& v : s.duckedVolume)
                v = std::uint32_t(std::lround(double(v) * double(level)));
        }
        if (s.originalVolume.empty())
            continue;
        // A program's next stream starts with what the server remembers of its last one, which we
        // lowered: it is ducked already, and its own volume is the one from before.
        const auto inherited = std::find_if(streams.begin(), streams.end(), [&](const DuckedStream& d) {
            if (d.restoreKey.isEmpty() || d.restoreKey != s.restoreKey || d.muteMode != mute)
                return false;
            return mute ? input.mute == d.duckedMute : sameVolume(input.volume, d.duckedVolume);
        });
        if (inherited != streams.end()) {
            if (mute)
                s.originalMute = inherited->originalMute;
            else
                s.originalVolume = inherited->originalVolume;
            s.duckedVolume = rawVolumes(input.volume);
            s.duckedMute = input.mute;
            if (s.originalVolume.size() != s.duckedVolume.size())
                continue;
        }
        added.push_back(std::move(s));
    }
    if (added.empty())
        return;
    std::vector<DuckedStream> journal = streams;
    journal.insert(journal.end(), added.begin(), added.end());
    // What cannot be written down is not changed: it could not be given back after a crash.
    if (!writeDuckJournal(journalPath, journal))
        return;
    streams = std::move(journal);
    LoopLock lock(loop->mainloop());
    for (const DuckedStream& s : added) {
        if (s.muteMode)
            setMute(*loop, s.sinkInput, true, options.timeout);
        else if (const auto ducked = cvolumeOf(s.duckedVolume))
            setVolume(*loop, s.sinkInput, *ducked, options.timeout);
    }
}

void PulseOutputDucker::State::duckNewStream(std::uint32_t index)
{
    std::lock_guard guard(mutex);
    if (!ducking || !loop)
        return;
    std::optional<std::optional<SinkInput>> input;
    std::set<std::uint32_t> feeding;
    {
        LoopLock lock(loop->mainloop());
        input = sinkInput(*loop, index, options.timeout);
        if (input && *input)
            feeding = feedingOurCapture(*loop, options.timeout);
    }
    if (input && *input)
        duckInputs({**input}, feeding);
}

void PulseOutputDucker::State::restore()
{
    if (!ducking)
        return;
    ducking = false;
    // A server that went away meanwhile may be a new one now: ask that one.
    if (loop && !connected(*loop))
        loop.reset();
    if (!loop)
        loop = connect(options.server, options.timeout);
    std::vector<DuckedStream> left = streams;
    if (loop) {
        LoopLock lock(loop->mainloop());
        pa_context_set_subscribe_callback(loop->context(), nullptr, nullptr);
        left = restoreStreams(*loop, streams, options.timeout);
    }
    loop.reset();
    subscriptionHandle.reset();
    streams.clear();
    // What could not be given back stays written down for the guardian or the next start.
    if (left.empty())
        removeDuckJournal(journalPath);
    else
        writeDuckJournal(journalPath, left);
}

PulseOutputDucker::PulseOutputDucker(fdn::Executor& executor, PulseDuckerOptions options)
    : m_state(std::make_shared<State>(executor, std::move(options)))
{
}

PulseOutputDucker::~PulseOutputDucker()
{
    std::lock_guard guard(m_state->mutex);
    m_state->restore();
}

bool PulseOutputDucker::duck(float level, bool mute)
{
    std::lock_guard guard(m_state->mutex);
    return m_state->duck(level, mute);
}

void PulseOutputDucker::restore()
{
    std::lock_guard guard(m_state->mutex);
    m_state->restore();
}

void PulseOutputDucker::restoreLeftovers()
{
    std::lock_guard guard(m_state->mutex);
    for (const QString& path : duckJournals(m_state->options.journalFolder)) {
        if (path == m_state->journalPath && m_state->ducking)
            continue;
        restoreDuckJournal(path, m_state->options.server, m_state->options.timeout);
    }
}

bool restoreDuckJournal(const QString& path, const QString& server, milliseconds timeout)
{
    const std::vector<DuckedStream> streams = readDuckJournal(path);
    if (streams.empty()) {
        removeDuckJournal(path);
        return true;
    }
    const std::unique_ptr<Loop> loop = connect(server, timeout);
    if (!loop)
        return false;
    std::vector<DuckedStream> left;
    {
        LoopLock lock(loop->mainloop());
        left = restoreStreams(*loop, streams, timeout);
    }
    if (left.empty()) {
        removeDuckJournal(path);
        return true;
    }
    if (left != streams)
        writeDuckJournal(path, left);
    return false;
}

} // namespace Platform
