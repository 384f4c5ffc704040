#pragma once
// Chunk audio files as the on-device engines read and pad them: RIFF/WAVE with 16-bit PCM or
// 32-bit float samples. A data chunk whose size runs past the end of the file (a recording cut
// short) is read up to the end, and a last frame cut in the middle is dropped.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorela {

struct WavAudio
{
    enum class Encoding { pcm16, float32 };
    Encoding encoding = Encoding::pcm16;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    // Whole frames of interleaved samples, little-endian.
    QByteArray data;

    std::int64_t bytesPerFrame() const;
    std::int64_t frameCount() const;
    // Every sample of every channel as a fraction of full scale.
    std::vector<float> floatSamples() const;
};

struct WavReadResult
{
    std::optional<WavAudio> audio;
    // Why the file could not be read, when it could not.
    QString error;
};

// Files are read whole; anything past 4 GiB is refused, as the format's sizes are 32 bits.
WavReadResult readWavFile(const QString& path);
WavReadResult parseWav(const QByteArray& bytes);

// The canonical 44-byte header followed by the data. Empty when a size does not fit its field.
QByteArray wavBytes(const WavAudio& audio);

// Mono 16-bit samples at `rate` for a recognizer: channels averaged, other rates resampled
// linearly after an averaging filter as wide as the rate's ratio.
std::vector<std::int16_t> monoSamples(const WavAudio& audio, int rate);

} // namespace vorela
