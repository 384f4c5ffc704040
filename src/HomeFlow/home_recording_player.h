#pragma once
// Playing a dictation's saved recording: a small player contract the view model holds, and the
// implementation that reads a RIFF/WAVE file block by block into a stream of the sound server.
// Main thread.

#include "Platform/AudioOutput/audio_output.h"

#include <QFile>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace HomeFlow {

class HomeRecordingPlayer
{
public:
    virtual ~HomeRecordingPlayer() = default;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Length of the recording in seconds, from the file's header.
    virtual double duration() const = 0;
};

// Opens the recording at a local path; throws HomeRecordingError when it cannot be played.
class HomeRecordingPlayerFactory
{
public:
    virtual ~HomeRecordingPlayerFactory() = default;
    virtual std::unique_ptr<HomeRecordingPlayer> open(const QString& path) = 0;
};

class HomeRecordingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The facts of a WAVE file's header that playback needs. Only PCM integer (8, 16, 24, 32 bits)
// and 32-bit IEEE float are read.
struct WavLayout
{
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    qint64 dataOffset = 0;
    // Bytes of sample data, whole frames only, never past the end of the file.
    qint64 dataBytes = 0;

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    qint64 frameCount() const { return bytesPerFrame() > 0 ? dataBytes / bytesPerFrame() : 0; }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }
};

// Reads the chunk list of an open file without loading the samples; every size is checked
// against the file's size. Throws HomeRecordingError.
WavLayout readWavLayout(QFile& file);

// Converts `bytes` of whole frames in `layout`'s sample format to interleaved floats.
QVector<float> wavSamplesToFloat(const WavLayout& layout, const QByteArray& bytes);

// Streams a WAVE file into the sound server, keeping about a second queued ahead of what has
// been heard; the file is opened read-only and must be a regular file.
class StreamingRecordingPlayer final : public HomeRecordingPlayer
{
public:
    // Throws HomeRecordingError for a missing, unreadable or malformed file, and when the sound
    // server refuses the stream.
    StreamingRecordingPlayer(Platform::AudioOutput& output, const QString& path);
    ~StreamingRecordingPlayer() override;

    void play() override;
    void stop() override;
    double duration() const override { return m_layout.duration(); }

    bool isFinished() const { return m_endState.has_value(); }
    // How the stream ended, once it has.
    std::optional<Platform::AudioStreamState> endState() const { return m_endState; }

private:
    void feed();

    Platform::AudioOutput& m_output;
    QFile m_file;
    WavLayout m_layout;
    qint64 m_framesWritten = 0;
    std::unique_ptr<Platform::AudioStream> m_stream;
    QTimer m_feeder;
    std::optional<Platform::AudioStreamState> m_endState;
};

class StreamingRecordingPlayerFactory final : public HomeRecordingPlayerFactory
{
public:
    // `output` opens on first use, so a machine without a sound server only fails at play.
    explicit StreamingRecordingPlayerFactory(std::function<Platform::AudioOutput&()> output);
    std::unique_ptr<HomeRecordingPlayer> open(const QString& path) override;

private:
    std::function<Platform::AudioOutput&()> m_output;
};

} // namespace HomeFlow
