#include "Dictation/Recognition/OnDeviceSTT/speech_level.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorela::SpeechLevel {
namespace {

constexpr std::size_t frameSamples = 160;

double amplitudeOf(double dbfs)
{
    return 32768.0 * std::pow(10.0, dbfs / 20.0);
}

} // namespace

double gainFor(std::span<const std::int16_t> samples)
{
    std::vector<double> levels;
    levels.reserve(samples.size() / frameSamples + 1);
    std::size_t silentFrames = 0;
    int peak = 0;
    for (std::size_t from = 0; from < samples.size(); from += frameSamples) {
        const std::size_t end = std::min(samples.size(), from + frameSamples);
        double sum = 0;
        for (std::size_t i = from; i < end; ++i) {
            sum += double(samples[i]) * double(samples[i]);
            peak = std::max(peak, std::abs(int(samples[i])));
        }
        // Digital silence (the padding, a muted start) says nothing of the microphone's level.
        if (sum > 0)
            levels.push_back(std::sqrt(sum / double(end - from)));
        else
            ++silentFrames;
    }
    if (levels.empty() || peak == 0)
        return 1.0;
    std::sort(levels.begin(), levels.end());
    const auto at = [&levels](double share) {
        return levels[std::min(levels.size() - 1, std::size_t(share * double(levels.size())))];
    };
    const double loud = at(0.95);
    // The pauses' level: the 10th percentile of all frames, none when digital silence fills them.
    const double frames = double(levels.size() + silentFrames);
    const double pauses = double(silentFrames) >= 0.10 * frames ? 0.0 : at(0.10 - double(silentFrames) / frames);
    // Steady noise, however quiet, is not raised into something to hear words in.
    if (loud < pauses * std::pow(10.0, minRiseDB / 20.0))
        return 1.0;
    double gain = std::min(amplitudeOf(targetDBFS) / loud, std::pow(10.0, maxGainDB / 20.0));
    gain = std::min(gain, amplitudeOf(peakCeilingDBFS) / double(peak));
    if (pauses > 0)
        gain = std::min(gain, amplitudeOf(noiseCeilingDBFS) / pauses);
    return gain >= std::pow(10.0, minGainDB / 20.0) ? gain : 1.0;
}

void applyGain(std::vector<std::int16_t>& samples, double gain)
{
    for (std::int16_t& sample : samples)
        sample = std::int16_t(std::clamp(std::lround(double(sample) * gain), -32768L, 32767L));
}

void raiseQuietSpeech(std::vector<std::int16_t>& samples)
{
    const double gain = gainFor(samples);
    if (gain != 1.0)
        applyGain(samples, gain);
}

} // namespace vorela::SpeechLevel
