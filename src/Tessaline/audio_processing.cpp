#include "Tessaline/audio_processing.h"

#include <cmath>

namespace Tessaline {

std::vector<float> AudioProcessing::resample(const std::vector<float>& samples, qint64 toSampleRate)
{
    if (toSampleRate <= 0 || toSampleRate == 22050)
        return samples;
    const size_t n = samples.size();
    std::vector<float> out(2 * n, 0.0f);
    if (n == 0)
        return out;
    // Input sample k sits at output position 2k; positions past the last one repeat it.
    std::vector<float> positions(n);
    for (size_t k = 0; k < n; ++k)
        positions[k] = std::fma(static_cast<float>(k), 2.0f, 0.0f);
    size_t m = 0;
    for (size_t j = 0; j < out.size(); ++j) {
        const float x = static_cast<float>(j);
        if (x <= positions.front()) {
            out[j] = samples.front();
            continue;
        }
        if (x > positions.back()) {
            out[j] = samples.back();
            continue;
        }
        while (m + 1 < n && positions[m + 1] < x)
            ++m;
        const float span = positions[m + 1] - positions[m];
        out[j] = samples[m] + (samples[m + 1] - samples[m]) * ((x - positions[m]) / span);
    }
    return out;
}

} // namespace Tessaline
