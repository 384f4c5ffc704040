#pragma once
// An in-memory output for tests of the modules that play audio: it records what streams get,
// and the test decides when they end and how far they have played.
#include "Platform/AudioOutput/audio_output.h"

#include <optional>
#include <vector>

namespace Platform {

class FakeAudioStream final : public AudioStream
{
public:
    FakeAudioStream(const AudioFormat& format, AudioStreamCallbacks callbacks);
    ~FakeAudioStream() override;

    void write(const QVector<float>& samples) override;
    void drain() override;
    void stop() override;
    void setPaused(bool paused) override { m_paused = paused; }
    // Forgets the written samples not yet played, as far as playedTime() tells.
    void flush() override;
    std::chrono::microseconds playedTime() const override { return m_playedTime; }

    // Test controls.
    const AudioFormat& format() const { return m_format; }
    const QVector<float>& written() const { return m_written; }
    bool drainRequested() const { return m_drainRequested; }
    bool paused() const { return m_paused; }
    int flushCount() const { return m_flushCount; }
    bool ended() const { return m_ended.has_value(); }
    void setPlayedTime(std::chrono::microseconds time) { m_playedTime = time; }
    // Ends the stream as the server would: posts onEnded(state) unless it already ended.
    void finish(AudioStreamState state);

private:
    const AudioFormat m_format;
    const AudioStreamCallbacks m_callbacks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QVector<float> m_written;
    std::chrono::microseconds m_playedTime{0};
    bool m_drainRequested = false;
    bool m_paused = false;
    int m_flushCount = 0;
    std::optional<AudioStreamState> m_ended;
};

class FakeAudioOutput final : public AudioOutput
{
public:
    std::unique_ptr<AudioStream> openStream(const AudioFormat& format, AudioStreamCallbacks callbacks) override;

    // Makes the next openStream throw this error.
    std::optional<AudioOutputError> failNextOpen;
    // Streams opened so far, in order; each valid while its owner keeps it.
    std::vector<FakeAudioStream*> streams;
};

} // namespace Platform
