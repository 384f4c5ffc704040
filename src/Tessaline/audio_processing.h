// Converts the models' 22,050 Hz samples to a voice's output rate.
#pragma once

#include <QtGlobal>

#include <vector>

namespace Tessaline {

class AudioProcessing
{
public:
    // A rate of 0 or less, or 22,050, returns the input; any other rate doubles the sample count by
    // linear interpolation (the step from 22,050 to 44,100 Hz).
    static std::vector<float> resample(const std::vector<float>& samples, qint64 toSampleRate);
};

} // namespace Tessaline
