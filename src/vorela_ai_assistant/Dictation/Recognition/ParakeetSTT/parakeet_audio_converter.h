#pragma once
// Chunk files as the recognizer takes them: one channel of 32-bit float samples at 16 kHz.

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Platform {
class AudioDecoder;
}

namespace vorela {

class ParakeetAudioReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ParakeetAudioConverter
{
public:
    ParakeetAudioConverter();
    ~ParakeetAudioConverter();

    // Reads and decodes the file (WAV and the other formats libsndfile reads), averages its
    // channels and resamples linearly to 16 kHz. Throws ParakeetAudioReadError.
    std::vector<float> read(const QString& path) const;

    // The same for samples already decoded, channels interleaved.
    static std::vector<float> toRecognizerInput(const float* interleaved, long long frames, int channels,
                                                int sampleRate);

private:
    std::unique_ptr<Platform::AudioDecoder> m_decoder;
};

} // namespace vorela
