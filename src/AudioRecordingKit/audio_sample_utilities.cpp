#include "AudioRecordingKit/audio_sample_utilities.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AudioRecordingKit::AudioSampleUtilities {

std::vector<float> int16ToFloat(const std::int16_t* samples, std::size_t count)
{
    std::vector<float> floats(count);
    for (std::size_t i = 0; i < count; ++i)
        floats[i] = float(samples[i]) / 32767.0f;
    return floats;
}

std::vector<float> int16ToFloat(const std::vector<std::int16_t>& samples)
{
    return int16ToFloat(samples.data(), samples.size());
}

std::vector<float> int16ToFloat(const QByteArray& pcm)
{
    return int16ToFloat(int16Samples(pcm));
}

std::vector<std::int16_t> floatToInt16(const std::vector<float>& samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Out of range (or NaN) would be undefined in the cast.
        const float clamped = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
        out[i] = std::int16_t(clamped * 32767.0f);
    }
    return out;
}

float peakLevel(const std::vector<std::int16_t>& samples)
{
    float peak = 0;
    for (const std::int16_t sample : samples)
        peak = std::max(peak, std::fabs(float(sample) / 32767.0f));
    return std::min(peak, 1.0f);
}

float peakLevel(const std::vector<float>& samples)
{
    float peak = 0;
    for (const float sample : samples)
        if (!std::isnan(sample))
            peak = std::max(peak, std::fabs(sample));
    return std::min(peak, 1.0f);
}

QByteArray pcmData(const std::vector<std::int16_t>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(std::int16_t)));
}

std::vector<std::int16_t> int16Samples(const QByteArray& pcm)
{
    std::vector<std::int16_t> samples(std::size_t(pcm.size()) / sizeof(std::int16_t));
    if (!samples.empty())
        std::memcpy(samples.data(), pcm.constData(), samples.size() * sizeof(std::int16_t));
    return samples;
}

QString rateText(double rate)
{
    if (std::isfinite(rate) && rate == std::trunc(rate) && std::fabs(rate) < 1e15)
        return QString::number(rate, 'f', 1);
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

} // namespace AudioRecordingKit::AudioSampleUtilities
