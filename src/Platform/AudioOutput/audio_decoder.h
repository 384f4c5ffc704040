#pragma once
// Decoding whole audio files held in memory into float samples.
#include <QByteArray>
#include <QVector>

#include <memory>
#include <stdexcept>

namespace Platform {

// Interleaved 32-bit float samples in [-1, 1].
struct DecodedAudio
{
    QVector<float> samples;
    int channels = 0;
    int sampleRate = 0;
    qint64 frames = 0;

    double durationSeconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
};

class AudioDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AudioDecoder
{
public:
    virtual ~AudioDecoder() = default;
    // Throws AudioDecodeError when the bytes are no audio this decoder reads.
    virtual DecodedAudio decode(const QByteArray& data) const = 0;
};

// WAV, Ogg Vorbis, Ogg Opus, MP3 and the other formats of libsndfile.
std::unique_ptr<AudioDecoder> makeSndfileAudioDecoder();

} // namespace Platform
