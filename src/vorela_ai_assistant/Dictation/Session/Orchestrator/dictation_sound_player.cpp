#include "Dictation/Session/Orchestrator/dictation_sound_player.h"

#include "DictationSession/dictation_startup_trace.h"
#include "Foundation/raw_value.h"
#include "Foundation/serial_queue.h"

#include <QFile>

#include <chrono>
#include <cmath>

namespace vorela {

std::optional<QByteArray> builtInCueFile(DictationSound sound)
{
    QFile file(QStringLiteral(":/vorela/dictation-sounds/") + fdn::rawValue(sound) + QStringLiteral(".wav"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

float cueVolume(DictationSound sound)
{
    return sound == DictationSound::error ? 0.5f : 1.0f;
}

namespace {

// Longer than the longest cue.
constexpr std::chrono::milliseconds cueBufferLength{400};

double milliseconds(fdn::Duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Never destroyed: a queue joined after the application object is gone would wait forever.
fdn::Executor& defaultStreamExecutor()
{
    static fdn::SerialQueue* const queue = new fdn::SerialQueue(
        QStringLiteral("com.vorela.ai-assistant.DictationSoundPlayer"));
    return queue->executor();
}

QString audibleLine(double fireToAudible, double cueDuration)
{
    return QStringLiteral("Start cue audible: fire→audible=") + QString::asprintf("%.1f", fireToAudible)
        + QStringLiteral("ms (cueDuration=") + QString::asprintf("%.1f", cueDuration) + QStringLiteral("ms)");
}

} // namespace

// The cue's prepared sound.
struct DictationSoundPlayer::Cue
{
    std::shared_ptr<const Platform::DecodedAudio> audio;
    // The same, mono.
    std::shared_ptr<const AudioRecordingKit::CueWaveform> waveform;
    fdn::Duration duration{};
    // Counts the starts, so a stream's end is told apart from a later start's.
    std::uint64_t serial = 0;
    // The tracked start whose end the cue reports, with the serial of that start.
    std::shared_ptr<Relay> delegate;
    std::uint64_t delegateSerial = 0;
};

// What the stream side holds: the output and each cue's current stream. Touched only on the
// stream executor; the streams go before the output they belong to.
struct DictationSoundPlayer::Private
{
    std::function<std::shared_ptr<Platform::AudioOutput>()> makeOutput;
    std::shared_ptr<Platform::AudioOutput> output;
    std::map<DictationSound, std::pair<std::uint64_t, std::unique_ptr<Platform::AudioStream>>> streams;

    ~Private() { streams.clear(); }

    void release(DictationSound sound, std::uint64_t serial)
    {
        const auto found = streams.find(sound);
        if (found != streams.end() && found->second.first == serial)
            streams.erase(found);
    }
};

class DictationSoundPlayer::Handle final : public DictationCueHandle
{
public:
    Handle(QDateTime firedAt, fdn::Duration duration, std::shared_ptr<const AudioRecordingKit::CueWaveform> waveform)
        : m_firedAt(std::move(firedAt))
        , m_duration(duration)
        , m_waveform(std::move(waveform))
    {
    }

    bool hasFinished() const override { return m_finishedAt.has_value(); }
    fdn::Duration duration() const override { return m_duration; }
    QDateTime firedAt() const override { return m_firedAt; }
    std::optional<QDateTime> finishedAt() const override { return m_finishedAt; }
    std::shared_ptr<const AudioRecordingKit::CueWaveform> waveform() const override { return m_waveform; }

    void finish(QDateTime at)
    {
        if (!m_finishedAt)
            m_finishedAt = std::move(at);
    }

private:
    const QDateTime m_firedAt;
    const fdn::Duration m_duration;
    const std::shared_ptr<const AudioRecordingKit::CueWaveform> m_waveform;
    std::optional<QDateTime> m_finishedAt;
};

// Completes one tracked start's handle, once.
class DictationSoundPlayer::Relay
{
public:
    Relay(std::shared_ptr<Handle> handle, fdn::Logger logger, std::shared_ptr<DictationStartupTrace> trace,
          std::function<void()> onPlaybackFailed)
        : m_handle(std::move(handle))
        , m_logger(std::move(logger))
        , m_trace(std::move(trace))
        , m_onPlaybackFailed(std::move(onPlaybackFailed))
    {
    }

    void finish(bool successfully, const QDateTime& now)
    {
        m_handle->finish(now);
        if (!successfully) {
            m_onPlaybackFailed();
            return;
        }
        const double cueDuration = milliseconds(m_handle->duration());
        const double fireToAudible = double(m_handle->firedAt().msecsTo(now)) - cueDuration;
        if (m_trace)
            m_trace->record(QStringLiteral("cue.audibleStart(derived)"),
                            now.addMSecs(-qint64(std::llround(cueDuration))));
        if (m_logger.isEnabled(fdn::LogLevel::info))
            m_logger.info(audibleLine(fireToAudible, cueDuration));
    }

private:
    const std::shared_ptr<Handle> m_handle;
    const fdn::Logger m_logger;
    const std::shared_ptr<DictationStartupTrace> m_trace;
    const std::function<void()> m_onPlaybackFailed;
};

std::shared_ptr<DictationSoundPlayer> DictationSoundPlayer::create(Environment environment)
{
    return std::shared_ptr<DictationSoundPlayer>(new DictationSoundPlayer(std::move(environment)));
}

DictationSoundPlayer::DictationSoundPlayer(Environment environment)
    : m_environment(std::move(environment))
    , m_clock(m_environment.clock ? *m_environment.clock : fdn::defaultClock())
    , m_logger(
          m_environment.logger.value_or(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationSoundPlayer"))))
    , m_streams(std::make_shared<Private>())
{
    if (!m_environment.soundFile)
        m_environment.soundFile = builtInCueFile;
    if (!m_environment.decoder)
        m_environment.decoder = Platform::makeSndfileAudioDecoder();
    if (!m_environment.streamExecutor)
        m_environment.streamExecutor = &defaultStreamExecutor();
    // The server holds a whole cue at once: fed 30 ms at a time (the default), a busy machine
    // starves the stream, the cue stutters, and the microphone hears it in pieces that cannot be
    // taken out of the recording.
    m_streams->makeOutput = m_environment.output ? m_environment.output : [] {
        Platform::PulseAudioOutputOptions options;
        options.targetLatency = cueBufferLength;
        return std::shared_ptr<Platform::AudioOutput>(Platform::makePulseAudioOutput(options));
    };
    for (const DictationSound sound : fdn::allCases<DictationSound>()) {
        if (std::optional<Cue> cue = makeCue(sound))
            m_cues.emplace(sound, std::move(*cue));
    }
}

DictationSoundPlayer::~DictationSoundPlayer()
{
    // Whatever still sounds is cut off with the player; the streams close on their own queue.
    m_environment.streamExecutor->post([streams = m_streams] { streams->streams.clear(); });
}

std::optional<DictationSoundPlayer::Cue> DictationSoundPlayer::makeCue(DictationSound sound) const
{
    const std::optional<QByteArray> file = m_environment.soundFile(sound);
    if (!file)
        return std::nullopt;
    Platform::DecodedAudio decoded;
    try {
        decoded = m_environment.decoder->decode(*file);
    } catch (const Platform::AudioDecodeError&) {
        return std::nullopt;
    }
    if (decoded.frames <= 0 || decoded.channels <= 0 || decoded.sampleRate <= 0)
        return std::nullopt;
    const float volume = cueVolume(sound);
    for (float& sample : decoded.samples)
        sample *= volume;
    Cue cue;
    auto waveform = std::make_shared<AudioRecordingKit::CueWaveform>();
    waveform->sampleRate = decoded.sampleRate;
    waveform->samples.resize(std::size_t(decoded.frames));
    for (qint64 frame = 0; frame < decoded.frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < decoded.channels; ++channel)
            sum += decoded.samples.value(frame * decoded.channels + channel);
        waveform->samples[std::size_t(frame)] = sum / float(decoded.channels);
    }
    cue.waveform = std::move(waveform);
    cue.duration = std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(decoded.durationSeconds()));
    cue.audio = std::make_shared<const Platform::DecodedAudio>(std::move(decoded));
    return cue;
}

DictationSoundPlayer::Cue* DictationSoundPlayer::preparedCue(DictationSound sound)
{
    if (const auto found = m_cues.find(sound); found != m_cues.end())
        return &found->second;
    std::optional<Cue> cue = makeCue(sound);
    if (!cue)
        return nullptr;
    return &m_cues.emplace(sound, std::move(*cue)).first->second;
}

bool DictationSoundPlayer::isLoaded(DictationSound sound) const
{
    return m_cues.count(sound) > 0;
}

std::optional<fdn::Duration> DictationSoundPlayer::duration(DictationSound sound) const
{
    if (const auto found = m_cues.find(sound); found != m_cues.end())
        return found->second.duration;
    return std::nullopt;
}

std::optional<fdn::Duration> DictationSoundPlayer::outputIdleGap() const
{
    if (!m_lastPlaybackAt)
        return std::nullopt;
    return std::chrono::milliseconds(m_lastPlaybackAt->msecsTo(m_clock.wallNow()));
}

void DictationSoundPlayer::play(DictationSound sound, bool enabled)
{
    if (!enabled)
        return;
    Cue* cue = preparedCue(sound);
    if (!cue)
        return;
    m_lastPlaybackAt = m_clock.wallNow();
    startStream(sound, *cue);
}

std::shared_ptr<DictationCueHandle> DictationSoundPlayer::playAwaitingCompletion(DictationSound sound, bool enabled)
{
    if (!enabled)
        return nullptr;
    Cue* cue = preparedCue(sound);
    if (!cue)
        return nullptr;
    auto handle = std::make_shared<Handle>(m_clock.wallNow(), cue->duration, cue->waveform);
    const std::optional<QDateTime> previous = std::exchange(m_lastPlaybackAt, handle->firedAt());

    // A failed cue gives back the time of the cue before it, unless a later one started since.
    const std::weak_ptr<DictationSoundPlayer> weak = weak_from_this();
    auto onPlaybackFailed = [weak, firedAt = handle->firedAt(), previous] {
        const std::shared_ptr<DictationSoundPlayer> player = weak.lock();
        if (player && player->m_lastPlaybackAt == firedAt)
            player->m_lastPlaybackAt = previous;
    };
    // An earlier tracked start of this cue is let go without finishing its handle.
    cue->delegate = std::make_shared<Relay>(handle, m_logger, DictationStartupTrace::current(),
                                            std::move(onPlaybackFailed));
    startStream(sound, *cue);
    cue->delegateSerial = cue->serial;
    return handle;
}

void DictationSoundPlayer::stop(DictationSound sound)
{
    const auto found = m_cues.find(sound);
    if (found == m_cues.end())
        return;
    const std::uint64_t serial = found->second.serial;
    // Its stream goes unless a later start took its place.
    m_environment.streamExecutor->post([streams = m_streams, sound, serial] { streams->release(sound, serial); });
}

void DictationSoundPlayer::startStream(DictationSound sound, Cue& cue)
{
    const std::uint64_t serial = ++cue.serial;
    const std::weak_ptr<DictationSoundPlayer> weak = weak_from_this();
    auto ended = [weak, sound, serial](Outcome outcome) {
        if (const std::shared_ptr<DictationSoundPlayer> player = weak.lock())
            player->streamEnded(sound, serial, outcome);
    };
    auto start = [streams = m_streams, audio = cue.audio, sound, serial, ended] {
        // Rewinding: the cue's previous stream stops here, without an end of its own.
        streams->streams.erase(sound);
        Platform::AudioStreamCallbacks callbacks;
        callbacks.executor = fdn::mainExecutor().shared_from_this();
        callbacks.onEnded = [ended](Platform::AudioStreamState state) {
            switch (state) {
            case Platform::AudioStreamState::Drained:
                ended(Outcome::drained);
                break;
            case Platform::AudioStreamState::Stopped:
                ended(Outcome::stopped);
                break;
            case Platform::AudioStreamState::Failed:
                ended(Outcome::failed);
                break;
            }
        };
        try {
            if (!streams->output)
                streams->output = streams->makeOutput();
            std::unique_ptr<Platform::AudioStream> stream = streams->output->openStream(
                Platform::AudioFormat{audio->channels, audio->sampleRate}, callbacks);
            stream->write(audio->samples);
            stream->drain();
            streams->streams[sound] = {serial, std::move(stream)};
        } catch (const std::exception&) {
            // The server is asked again at the next cue.
            streams->output.reset();
            fdn::mainExecutor().post([ended] { ended(Outcome::refused); });
        }
    };
    m_environment.streamExecutor->post(std::move(start));
}

void DictationSoundPlayer::streamEnded(DictationSound sound, std::uint64_t serial, Outcome outcome)
{
    const auto found = m_cues.find(sound);
    if (found == m_cues.end())
        return;
    Cue& cue = found->second;
    if (outcome == Outcome::refused) {
        // Only the tracked start that was refused fails; an untracked refusal is ignored.
        if (cue.delegate && cue.delegateSerial == serial)
            std::exchange(cue.delegate, nullptr)->finish(false, m_clock.wallNow());
        return;
    }
    if (serial != cue.serial)
        return;
    m_environment.streamExecutor->post([streams = m_streams, sound, serial] { streams->release(sound, serial); });
    if (outcome == Outcome::stopped || !cue.delegate)
        return;
    std::exchange(cue.delegate, nullptr)->finish(outcome == Outcome::drained, m_clock.wallNow());
}

} // namespace vorela
