#include "PlayerEngine/stream_segment_output.h"

#include "Foundation/errors.h"
#include "Foundation/task.h"
#include "Foundation/thread_pool.h"
#include "Platform/AudioOutput/rate_changer.h"

#include <QRunnable>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vorela::speech {

namespace {

constexpr qint64 kMicro = 1000000;

qint64 toUs(std::chrono::milliseconds ms)
{
    return qint64(ms.count()) * 1000;
}

bool sameData(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

class StreamSegmentPlayer final : public SegmentPlayer, public std::enable_shared_from_this<StreamSegmentPlayer>
{
public:
    StreamSegmentPlayer(std::shared_ptr<StreamSegmentOutput> output,
                        std::shared_ptr<const Platform::DecodedAudio> audio)
        : m_output(std::move(output))
        , m_audio(std::move(audio))
    {
    }

    ~StreamSegmentPlayer() override
    {
        stopWatch();
        if (m_output->m_active == this)
            m_output->m_active = nullptr;
    }

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }

    void setRate(float rate) override
    {
        if (!(rate > 0.0f) || rate == m_rate)
            return;
        m_rate = rate;
        if (m_state == State::playing) {
            m_position = currentTime();
            m_output->flushQueued();
            startRun();
        } else if (m_state == State::paused) {
            m_runValid = false;
        }
    }

    void prepareToPlay() override {}

    void play() override
    {
        switch (m_state) {
        case State::playing:
        case State::stopped:
            return;
        case State::paused:
            if (m_runValid && m_output->m_active == this) {
                m_output->setPaused(false);
                m_state = State::playing;
                startWatch();
                return;
            }
            if (m_output->m_active == this)
                m_output->flushQueued();
            startRun();
            return;
        case State::ready:
        case State::ended:
            startRun();
            return;
        }
    }

    void pause() override
    {
        if (m_state != State::playing)
            return;
        m_position = currentTime();
        // Corked, then what the stream holds dropped: silent within one buffer. Play queues
        // again from the position heard.
        m_output->setPaused(true);
        if (m_output->m_active == this)
            m_output->flushQueued();
        m_runValid = false;
        m_state = State::paused;
        stopWatch();
    }

    void stop() override
    {
        stopWatch();
        const bool keepTail = m_state == State::ended;
        if (m_output->m_active == this) {
            if (!keepTail && m_hasRun)
                m_output->flushQueued();
            m_output->m_active = nullptr;
        }
        m_state = State::stopped;
    }

    bool isPlaying() const override { return m_state == State::playing; }

    double currentTime() const override
    {
        switch (m_state) {
        case State::ended:
            return duration();
        case State::playing:
            return runPosition();
        case State::paused:
            return m_runValid ? runPosition() : m_position;
        case State::ready:
        case State::stopped:
            return m_position;
        }
        return m_position;
    }

    void setCurrentTime(double seconds) override
    {
        m_position = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, duration());
        if (m_state == State::playing) {
            m_output->flushQueued();
            startRun();
        } else if (m_state == State::paused) {
            m_runValid = false;
        } else if (m_state == State::ended) {
            m_state = State::ready;
        }
    }

    double duration() const override { return m_audio->durationSeconds(); }

private:
    enum class State { ready, playing, paused, ended, stopped };

    // Where the listener is within the queued run, mapped back through the rate.
    double runPosition() const
    {
        if (!m_hasRun)
            return m_position;
        const qint64 length = m_runEndUs - m_runAnchorUs;
        if (length <= 0)
            return m_runSource;
        const qint64 heard = std::clamp(m_output->playedUs() - m_runAnchorUs, qint64(0), length);
        return m_runSource + (duration() - m_runSource) * double(heard) / double(length);
    }

    // Queues the segment from m_position to its end at the current rate.
    void startRun()
    {
        StreamSegmentOutput& output = *m_output;
        if (output.m_active && output.m_active != this)
            output.m_active->stop();
        output.m_active = this;
        const int channels = m_audio->channels;
        const qint64 first = std::clamp(qint64(std::llround(m_position * m_audio->sampleRate)), qint64(0),
                                        m_audio->frames);
        QVector<float> samples(m_audio->samples.constBegin() + first * channels, m_audio->samples.constEnd());
        samples = Platform::changeSpeed(samples, channels, m_audio->sampleRate, m_rate);
        output.setPaused(false);
        m_runSource = double(first) / m_audio->sampleRate;
        m_runAnchorUs = output.queue(samples);
        m_runEndUs = output.m_writtenEndUs;
        m_hasRun = true;
        m_runValid = true;
        m_state = State::playing;
        startWatch();
    }

    void startWatch()
    {
        stopWatch();
        m_lastPlayedUs = m_output->playedUs();
        m_lastProgress = m_output->m_clock.uptimeNow();
        std::weak_ptr<StreamSegmentPlayer> weak = weak_from_this();
        const fdn::Duration interval = m_output->m_options.pollInterval;
        fdn::Clock* clock = &m_output->m_clock;
        auto body = [weak, interval, clock](std::stop_token token) {
            return watch(weak, interval, *clock, std::move(token));
        };
        m_watch = fdn::spawn(fdn::mainExecutor(), std::move(body));
    }

    void stopWatch()
    {
        if (m_watch) {
            m_watch->cancel();
            m_watch.reset();
        }
    }

    static QCoro::Task<void> watch(std::weak_ptr<StreamSegmentPlayer> weak, fdn::Duration interval, fdn::Clock& clock,
                                   std::stop_token token)
    {
        for (;;) {
            try {
                co_await clock.sleep(interval, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            std::shared_ptr<StreamSegmentPlayer> self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            const bool goOn = self->check();
            if (!goOn)
                co_return;
        }
    }

    // One look at the stream while playing; false once there is nothing more to watch.
    bool check()
    {
        if (m_state != State::playing)
            return false;
        const qint64 played = m_output->playedUs();
        if (m_runEndUs - played <= toUs(m_output->m_options.endLead)) {
            m_state = State::ended;
            m_position = duration();
            m_watch.reset();
            Callbacks callbacks = m_callbacks;
            if (callbacks.finished)
                callbacks.finished(true);
            return false;
        }
        const fdn::UptimeInstant now = m_output->m_clock.uptimeNow();
        if (played != m_lastPlayedUs) {
            m_lastPlayedUs = played;
            m_lastProgress = now;
            return true;
        }
        if (now - m_lastProgress > m_output->m_options.stallLimit) {
            failed(Platform::AudioOutputError(Platform::AudioOutputError::Kind::StreamFailed,
                                              "the sound output stopped playing"));
            return false;
        }
        return true;
    }

public:
    // The stream is gone: the segment cannot play further.
    void failed(const Platform::AudioOutputError& error)
    {
        m_state = State::stopped;
        m_hasRun = false;
        // Cancelled, not just dropped: a dropped watch sleeps on until its next poll.
        stopWatch();
        Callbacks callbacks = m_callbacks;
        if (callbacks.decodeError)
            callbacks.decodeError(std::make_exception_ptr(error));
    }

private:
    std::shared_ptr<StreamSegmentOutput> m_output;
    std::shared_ptr<const Platform::DecodedAudio> m_audio;
    Callbacks m_callbacks;
    State m_state = State::ready;
    float m_rate = 1.0f;
    double m_position = 0;
    bool m_hasRun = false;
    bool m_runValid = false;
    double m_runSource = 0;
    qint64 m_runAnchorUs = 0;
    qint64 m_runEndUs = 0;
    qint64 m_lastPlayedUs = 0;
    fdn::UptimeInstant m_lastProgress;
    std::optional<fdn::TaskHandle<void>> m_watch;
};

StreamSegmentOutput::StreamSegmentOutput(OutputFactory outputFactory,
                                         std::shared_ptr<const Platform::AudioDecoder> decoder,
                                         StreamSegmentOutputOptions options, BackgroundRunner background,
                                         fdn::Clock& clock)
    : m_outputFactory(std::move(outputFactory))
    , m_decoder(std::move(decoder))
    , m_options(options)
    , m_background(std::move(background))
    , m_clock(clock)
{
    if (!m_background) {
        m_background = [](fdn::Job job) {
            auto shared = std::make_shared<fdn::Job>(std::move(job));
            fdn::startInThreadPool([shared] { (*shared)(); });
        };
    }
}

StreamSegmentOutput::~StreamSegmentOutput()
{
    *m_alive = false;
    closeStream();
}

int StreamSegmentOutput::decodedAheadCount() const
{
    return int(std::count_if(m_ahead.begin(), m_ahead.end(), [](const Ahead& a) { return a.decoded != nullptr; }));
}

std::shared_ptr<const Platform::DecodedAudio> StreamSegmentOutput::takeDecoded(const QByteArray& audioData)
{
    for (auto it = m_ahead.begin(); it != m_ahead.end(); ++it) {
        if (it->decoded && sameData(it->data, audioData)) {
            std::shared_ptr<const Platform::DecodedAudio> decoded = it->decoded;
            m_ahead.erase(it);
            return decoded;
        }
    }
    try {
        return std::make_shared<const Platform::DecodedAudio>(m_decoder->decode(audioData));
    } catch (const Platform::AudioDecodeError& error) {
        throw SegmentPlayerError(error.what());
    }
}

std::shared_ptr<SegmentPlayer> StreamSegmentOutput::makePlayer(const QByteArray& audioData)
{
    std::shared_ptr<const Platform::DecodedAudio> decoded = takeDecoded(audioData);
    if (decoded->channels <= 0 || decoded->sampleRate <= 0)
        throw SegmentPlayerError("the segment holds no audio");
    ensureStream(Platform::AudioFormat{decoded->channels, decoded->sampleRate});
    return std::make_shared<StreamSegmentPlayer>(shared_from_this(), std::move(decoded));
}

void StreamSegmentOutput::setUpcoming(const QList<QByteArray>& audioData)
{
    const QList<QByteArray> wanted = audioData.mid(0, 2);
    std::erase_if(m_ahead, [&](const Ahead& entry) {
        return std::none_of(wanted.begin(), wanted.end(), [&](const QByteArray& d) { return sameData(d, entry.data); });
    });
    for (const QByteArray& data : wanted) {
        const bool known = std::any_of(m_ahead.begin(), m_ahead.end(),
                                       [&](const Ahead& entry) { return sameData(entry.data, data); });
        if (known)
            continue;
        m_ahead.push_back(Ahead{data, nullptr});
        auto job = [alive = m_alive, self = weak_from_this(), decoder = m_decoder, data] {
            std::shared_ptr<const Platform::DecodedAudio> decoded;
            try {
                decoded = std::make_shared<const Platform::DecodedAudio>(decoder->decode(data));
            } catch (...) {
                return; // decoded again at its start, where the error is reported
            }
            auto deliver = [alive, self, data, decoded] {
                if (!*alive)
                    return;
                std::shared_ptr<StreamSegmentOutput> output = self.lock();
                if (!output)
                    return;
                for (Ahead& entry : output->m_ahead)
                    if (!entry.decoded && sameData(entry.data, data))
                        entry.decoded = decoded;
            };
            fdn::mainExecutor().post(std::move(deliver));
        };
        m_background(std::move(job));
    }
}

void StreamSegmentOutput::ensureStream(const Platform::AudioFormat& format)
{
    if (m_stream && m_format.channels == format.channels && m_format.sampleRate == format.sampleRate)
        return;
    closeStream();
    if (!m_output)
        m_output = m_outputFactory();
    Platform::AudioStreamCallbacks callbacks;
    callbacks.executor = fdn::mainExecutor().shared_from_this();
    const quint64 id = ++m_streamId;
    callbacks.onEnded = [alive = m_alive, self = weak_from_this(), id](Platform::AudioStreamState state) {
        if (!*alive)
            return;
        if (std::shared_ptr<StreamSegmentOutput> output = self.lock())
            output->onStreamEnded(id, state);
    };
    try {
        m_stream = m_output->openStream(format, std::move(callbacks));
    } catch (...) {
        // A refused stream may mean a server that went away: connect afresh next time.
        m_output.reset();
        throw;
    }
    m_format = format;
    m_writtenEndUs = 0;
    m_paused = false;
}

void StreamSegmentOutput::closeStream()
{
    if (m_active)
        m_active = nullptr;
    m_stream.reset();
}

void StreamSegmentOutput::onStreamEnded(quint64 streamId, Platform::AudioStreamState state)
{
    if (streamId != m_streamId || !m_stream || state != Platform::AudioStreamState::Failed)
        return;
    StreamSegmentPlayer* active = std::exchange(m_active, nullptr);
    // The server dropped the stream (a removed sink, a restarted server): the next segment
    // connects again.
    m_stream.reset();
    m_output.reset();
    if (active)
        active->failed(Platform::AudioOutputError(Platform::AudioOutputError::Kind::StreamFailed,
                                                  "the sound server dropped the playback stream"));
}

qint64 StreamSegmentOutput::playedUs() const
{
    return m_stream ? qint64(m_stream->playedTime().count()) : 0;
}

qint64 StreamSegmentOutput::queue(const QVector<float>& samples)
{
    const qint64 anchor = std::max(m_writtenEndUs, playedUs());
    if (!m_stream)
        return anchor;
    m_stream->write(samples);
    const qint64 frames = m_format.channels > 0 ? qint64(samples.size()) / m_format.channels : 0;
    m_writtenEndUs = anchor + frames * kMicro / m_format.sampleRate;
    return anchor;
}

void StreamSegmentOutput::flushQueued()
{
    if (!m_stream)
        return;
    m_stream->flush();
    m_writtenEndUs = playedUs();
}

void StreamSegmentOutput::setPaused(bool paused)
{
    if (!m_stream || paused == m_paused)
        return;
    m_stream->setPaused(paused);
    m_paused = paused;
}

std::shared_ptr<SegmentOutput> makeSoundServerSegmentOutput()
{
    auto connect = [] {
        Platform::PulseAudioOutputOptions options;
        options.timeout = std::chrono::milliseconds(1500);
        // Whole segments are queued at once, so the server's share of them only needs to bridge
        // a busy moment of our process; pause and seek cork and flush it, so it adds no delay.
        options.targetLatency = std::chrono::milliseconds(80);
        return Platform::makePulseAudioOutput(options);
    };
    std::shared_ptr<const Platform::AudioDecoder> decoder = Platform::makeSndfileAudioDecoder();
    return std::make_shared<StreamSegmentOutput>(connect, std::move(decoder));
}

} // namespace vorela::speech
