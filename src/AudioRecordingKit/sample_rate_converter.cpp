#include "AudioRecordingKit/sample_rate_converter.h"

#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/recording_events.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AudioRecordingKit {
namespace {

using AudioSampleUtilities::rateText;

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

} // namespace

struct SampleRateConverter::State
{
    SRC_STATE* converter = nullptr;
    ~State()
    {
        if (converter)
            src_delete(converter);
    }
};

SampleRateConverter::SampleRateConverter(int channels, double sourceSampleRate, double targetSampleRate)
    : m_state(std::make_unique<State>())
    , m_channels(channels)
    , m_sourceSampleRate(sourceSampleRate)
    , m_targetSampleRate(targetSampleRate)
{
    const QString channelText = QString::number(channels) + QStringLiteral("ch)");
    if (!usableRate(sourceSampleRate) || channels <= 0)
        throw AudioRecordingError::converterCreationFailed(QStringLiteral("Could not create input format (")
                                                           + rateText(sourceSampleRate) + QStringLiteral("Hz, ")
                                                           + channelText);
    if (!usableRate(targetSampleRate))
        throw AudioRecordingError::converterCreationFailed(QStringLiteral("Could not create output format (")
                                                           + rateText(targetSampleRate) + QStringLiteral("Hz, ")
                                                           + channelText);
    int error = 0;
    if (src_is_valid_ratio(targetSampleRate / sourceSampleRate))
        m_state->converter = src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error);
    if (!m_state->converter)
        throw AudioRecordingError::converterCreationFailed(QStringLiteral("Could not create converter from ")
                                                           + rateText(sourceSampleRate) + QStringLiteral("Hz to ")
                                                           + rateText(targetSampleRate) + QStringLiteral("Hz"));
}

SampleRateConverter::~SampleRateConverter() = default;

std::int64_t SampleRateConverter::outputCapacity(std::size_t sampleCount) const
{
    const double capacity = std::ceil(double(sampleCount) * (m_targetSampleRate / m_sourceSampleRate));
    if (!std::isfinite(capacity) || capacity >= 4294967296.0)
        return -1;
    return std::int64_t(capacity);
}

std::vector<float> SampleRateConverter::convert(const std::vector<std::int16_t>& samples)
{
    if (samples.empty())
        return {};
    std::vector<float> input = AudioSampleUtilities::int16ToFloat(samples);
    const std::size_t frames = samples.size() / std::size_t(m_channels);
    const std::int64_t capacity = outputCapacity(frames);
    if (capacity < 0)
        throw AudioRecordingError::bufferAllocationFailed(qint64(samples.size()) * 4);
    std::vector<float> output(std::size_t(capacity) * std::size_t(m_channels));
    if (frames == 0 || capacity == 0)
        return {};

    const double ratio = m_targetSampleRate / m_sourceSampleRate;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // One call takes the whole block when the output has room; the loop only guards the rare
    // call that stops early.
    while (consumed < frames) {
        if (output.size() < (produced + 1) * std::size_t(m_channels))
            output.resize(output.size() + std::size_t(m_channels) * 64);
        SRC_DATA data{};
        data.data_in = input.data() + consumed * std::size_t(m_channels);
        data.input_frames = long(frames - consumed);
        data.data_out = output.data() + produced * std::size_t(m_channels);
        data.output_frames = long(output.size() / std::size_t(m_channels) - produced);
        data.src_ratio = ratio;
        data.end_of_input = 0; // the stream goes on: keep the filter's history
        if (const int error = src_process(m_state->converter, &data); error != 0)
            throw AudioRecordingError::sampleRateConversionFailed(m_sourceSampleRate, m_targetSampleRate,
                                                                  QString::fromUtf8(src_strerror(error)));
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            throw AudioRecordingError::sampleRateConversionFailed(m_sourceSampleRate, m_targetSampleRate,
                                                                  QStringLiteral("Converter returned error status"));
        consumed += std::size_t(data.input_frames_used);
        produced += std::size_t(data.output_frames_gen);
    }
    output.resize(produced * std::size_t(m_channels));
    for (float& value : output)
        value = std::clamp(value, -1.0f, 1.0f);
    return output;
}

std::pair<QByteArray, std::vector<float>> SampleRateConverter::convert(const QByteArray& pcmData)
{
    std::vector<float> floats = convert(AudioSampleUtilities::int16Samples(pcmData));
    QByteArray pcm = AudioSampleUtilities::pcmData(AudioSampleUtilities::floatToInt16(floats));
    return {std::move(pcm), std::move(floats)};
}

void SampleRateConverter::reset()
{
    src_reset(m_state->converter);
}

} // namespace AudioRecordingKit
