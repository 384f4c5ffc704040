#pragma once
// The sample forms every capture path uses: signed 16-bit PCM (host order, interleaved) and
// floats, scaled by 32767 both ways.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AudioRecordingKit::AudioSampleUtilities {

// sample / 32767 for each sample.
std::vector<float> int16ToFloat(const std::int16_t* samples, std::size_t count);
std::vector<float> int16ToFloat(const std::vector<std::int16_t>& samples);
// Reads count / 2 samples (an odd trailing byte is ignored).
std::vector<float> int16ToFloat(const QByteArray& pcm);
// float × 32767 truncated toward zero; floats outside -1 to 1 are clamped first.
std::vector<std::int16_t> floatToInt16(const std::vector<float>& samples);
// The largest magnitude, scaled by 32767 and capped at 1; 0 for no samples.
float peakLevel(const std::vector<std::int16_t>& samples);
// The largest magnitude of floats, capped at 1; 0 for none (NaN counts as silence).
float peakLevel(const std::vector<float>& samples);
// The samples' raw bytes in order.
QByteArray pcmData(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> int16Samples(const QByteArray& pcm);
// A rate as messages write a floating-point number: "16000.0", "44100.7".
QString rateText(double rate);

} // namespace AudioRecordingKit::AudioSampleUtilities
