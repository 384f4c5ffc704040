#pragma once
// Blocks of 16-bit samples at a device's rate turned into floats and 16-bit samples at the target
// rate, the filter's history carried from block to block (a stream never told it has ended).

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace AudioRecordingKit {

class SampleRateConverter
{
public:
    // Throws AudioRecordingError::converterCreationFailed.
    SampleRateConverter(int channels, double sourceSampleRate, double targetSampleRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    double sourceSampleRate() const { return m_sourceSampleRate; }
    double targetSampleRate() const { return m_targetSampleRate; }
    int channels() const { return m_channels; }

    // Interleaved samples in, floats in -1 to 1 at the target rate out. Throws
    // AudioRecordingError (bufferAllocationFailed, sampleRateConversionFailed).
    std::vector<float> convert(const std::vector<std::int16_t>& samples);
    // 16-bit bytes in (count / 2 samples), 16-bit bytes and their floats out.
    std::pair<QByteArray, std::vector<float>> convert(const QByteArray& pcmData);
    // Drops the filter's history (at the start of each recording).
    void reset();

    // Frames of output room for `sampleCount` samples in: ceil(n × target / source).
    std::int64_t outputCapacity(std::size_t sampleCount) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_channels;
    double m_sourceSampleRate;
    double m_targetSampleRate;
};

} // namespace AudioRecordingKit
