#include "Platform/AudioOutput/rate_changer.h"

#include <sonic.h>

#include <cmath>
#include <memory>

namespace Platform {

QVector<float> changeSpeed(const QVector<float>& samples, int channels, int sampleRate, float speed)
{
    if (!(speed > 0.0f && speed <= 16.0f) || std::fabs(speed - 1.0f) < 1e-4f || channels <= 0 || sampleRate <= 0
        || samples.isEmpty())
        return samples;
    std::unique_ptr<sonicStreamStruct, decltype(&sonicDestroyStream)> stream(sonicCreateStream(sampleRate, channels),
                                                                             &sonicDestroyStream);
    if (!stream)
        return samples;
    sonicSetSpeed(stream.get(), speed);
    const int frames = int(samples.size() / channels);
    QVector<float> input = samples;
    QVector<float> output;
    output.reserve(qsizetype(double(samples.size()) / speed) + 4096);
    QVector<float> block(4096 * channels);
    auto readAll = [&] {
        for (;;) {
            const int got = sonicReadFloatFromStream(stream.get(), block.data(), 4096);
            if (got <= 0)
                break;
            output.append(QVector<float>(block.constBegin(), block.constBegin() + qsizetype(got) * channels));
        }
    };
    // In slices, so sonic's own buffers stay small.
    constexpr int slice = 8192;
    for (int at = 0; at < frames; at += slice) {
        const int count = std::min(slice, frames - at);
        sonicWriteFloatToStream(stream.get(), input.data() + qsizetype(at) * channels, count);
        readAll();
    }
    sonicFlushStream(stream.get());
    readAll();
    return output;
}

} // namespace Platform
