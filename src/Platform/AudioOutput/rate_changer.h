#pragma once
// Changing the speed of float samples with the pitch kept (libsonic).
#include <QVector>

namespace Platform {

// `samples` are interleaved frames of `channels` channels at `sampleRate`; the answer lasts about
// 1/`speed` as long. A speed of 1 (or one out of (0, 16]) gives the samples back unchanged.
QVector<float> changeSpeed(const QVector<float>& samples, int channels, int sampleRate, float speed);

} // namespace Platform
