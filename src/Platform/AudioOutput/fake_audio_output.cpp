#include "Platform/AudioOutput/fake_audio_output.h"

namespace Platform {

FakeAudioStream::FakeAudioStream(const AudioFormat& format, AudioStreamCallbacks callbacks)
    : m_format(format)
    , m_callbacks(std::move(callbacks))
{
}

FakeAudioStream::~FakeAudioStream()
{
    *m_alive = false;
}

void FakeAudioStream::write(const QVector<float>& samples)
{
    if (!m_ended)
        m_written += samples;
}

void FakeAudioStream::drain()
{
    m_drainRequested = true;
}

void FakeAudioStream::stop()
{
    finish(AudioStreamState::Stopped);
}

void FakeAudioStream::flush()
{
    ++m_flushCount;
    if (m_ended)
        return;
    const qint64 frames = m_format.channels > 0 ? qint64(m_written.size()) / m_format.channels : 0;
    const qint64 played = m_playedTime.count() * m_format.sampleRate / 1000000;
    if (played < frames)
        m_written.resize(qsizetype(played) * m_format.channels);
}

void FakeAudioStream::finish(AudioStreamState state)
{
    if (m_ended)
        return;
    m_ended = state;
    if (!m_callbacks.executor || !m_callbacks.onEnded)
        return;
    auto job = [alive = m_alive, onEnded = m_callbacks.onEnded, state] {
        if (*alive)
            onEnded(state);
    };
    m_callbacks.executor->post(std::move(job));
}

std::unique_ptr<AudioStream> FakeAudioOutput::openStream(const AudioFormat& format, AudioStreamCallbacks callbacks)
{
    if (failNextOpen) {
        const AudioOutputError error = *failNextOpen;
        failNextOpen.reset();
        throw error;
    }
    auto stream = std::make_unique<FakeAudioStream>(format, std::move(callbacks));
    streams.push_back(stream.get());
    return stream;
}

} // namespace Platform
