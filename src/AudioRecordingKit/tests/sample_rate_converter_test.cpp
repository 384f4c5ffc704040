// Conversion from a device's rate to the target rate, block by block, and the sample forms.

#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/recording_events.h"
#include "AudioRecordingKit/sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace AudioRecordingKit {
namespace {

namespace U = AudioSampleUtilities;

std::vector<std::int16_t> sine(double frequency, double rate, std::size_t count, double amplitude = 0.5)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * double(i) / rate)));
    return samples;
}

TEST(AudioSampleUtilitiesTest, ScalesBy32767BothWays)
{
    struct Case
    {
        std::int16_t sample;
        float asFloat;
    };
    for (const Case& c : {Case{32767, 1.0f}, Case{-32767, -1.0f}, Case{16384, 0.500015f}, Case{0, 0.0f}}) {
        const std::vector<float> floats = U::int16ToFloat(std::vector<std::int16_t>{c.sample});
        ASSERT_EQ(floats.size(), 1u);
        EXPECT_NEAR(floats[0], c.asFloat, 1e-6f) << c.sample;
        EXPECT_EQ(U::floatToInt16(floats), std::vector<std::int16_t>{c.sample});
    }
    // Truncation toward zero, and nothing outside -1 to 1 (or NaN) wraps around.
    EXPECT_EQ(U::floatToInt16({0.99999f, -0.99999f, 1.5f, -7.0f, NAN}),
              (std::vector<std::int16_t>{32766, -32766, 32767, -32767, 0}));
}

TEST(AudioSampleUtilitiesTest, ReadsWholeSamplesOfABuffer)
{
    const QByteArray three("\x01\x40\x7f", 3);
    EXPECT_EQ(U::int16Samples(three), std::vector<std::int16_t>{0x4001});
    EXPECT_TRUE(U::int16ToFloat(QByteArray("\x01", 1)).empty());
    EXPECT_EQ(U::int16Samples(U::pcmData({1, -2, 300})), (std::vector<std::int16_t>{1, -2, 300}));
}

TEST(AudioSampleUtilitiesTest, PeakLevelIsCappedAtOne)
{
    EXPECT_FLOAT_EQ(U::peakLevel(std::vector<std::int16_t>{0, -32768}), 1.0f);
    EXPECT_NEAR(U::peakLevel(std::vector<std::int16_t>{16384}), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(U::peakLevel(std::vector<std::int16_t>{}), 0.0f);
    EXPECT_FLOAT_EQ(U::peakLevel(std::vector<float>{NAN, -0.25f}), 0.25f);
}

TEST(SampleRateConverterTest, OutputRoomIsTheRatioRoundedUp)
{
    EXPECT_EQ(SampleRateConverter(1, 44100, 16000).outputCapacity(4410), 1600);
    EXPECT_EQ(SampleRateConverter(1, 48000, 16000).outputCapacity(4800), 1600);
    EXPECT_EQ(SampleRateConverter(1, 16000, 48000).outputCapacity(1), 3);
}

TEST(SampleRateConverterTest, BlocksConvertAsOneStream)
{
    // 100 ms blocks of a 440 Hz tone at 48000 Hz: the same samples as one long conversion, so
    // block edges leave no seam; the tone keeps its pitch and level.
    const std::vector<std::int16_t> tone = sine(440, 48000, 48000);
    SampleRateConverter whole(1, 48000, 16000);
    const std::vector<float> once = whole.convert(tone);

    SampleRateConverter blockwise(1, 48000, 16000);
    std::vector<float> joined;
    for (std::size_t start = 0; start < tone.size(); start += 4800) {
        const std::vector<std::int16_t> block(tone.begin() + long(start), tone.begin() + long(start + 4800));
        const std::vector<float> part = blockwise.convert(block);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    ASSERT_NEAR(double(joined.size()), 16000.0, 200.0);
    ASSERT_EQ(joined.size(), once.size());
    for (std::size_t i = 0; i < joined.size(); ++i)
        ASSERT_NEAR(joined[i], once[i], 1e-4f) << i;

    int crossings = 0;
    for (std::size_t i = 2000; i + 1 < joined.size(); ++i)
        crossings += (joined[i] < 0) != (joined[i + 1] < 0);
    const double seconds = double(joined.size() - 2000) / 16000.0;
    EXPECT_NEAR(crossings / seconds / 2, 440.0, 5.0);
    EXPECT_NEAR(U::peakLevel(std::vector<float>(joined.begin() + 2000, joined.end())), 0.5f, 0.02f);
}

TEST(SampleRateConverterTest, TheByteFormGivesSamplesAndTheirFloats)
{
    SampleRateConverter converter(1, 44100, 16000);
    const auto [pcm, floats] = converter.convert(U::pcmData(sine(300, 44100, 4410)));
    EXPECT_EQ(std::size_t(pcm.size()), floats.size() * 2);
    EXPECT_EQ(U::int16Samples(pcm), U::floatToInt16(floats));
    EXPECT_TRUE(converter.convert(QByteArray("\x01", 1)).first.isEmpty());
}

TEST(SampleRateConverterTest, ResetForgetsTheHistory)
{
    const std::vector<std::int16_t> first = sine(500, 48000, 4800);
    const std::vector<std::int16_t> second = sine(700, 48000, 4800);
    SampleRateConverter fresh(1, 48000, 16000);
    const std::vector<float> expected = fresh.convert(second);
    SampleRateConverter used(1, 48000, 16000);
    used.convert(first);
    used.reset();
    EXPECT_EQ(used.convert(second), expected);
}

TEST(SampleRateConverterTest, CreationFailuresSayWhichFormat)
{
    struct Case
    {
        int channels;
        double from;
        double to;
        const char* reason;
    };
    const Case cases[] = {
        {1, 0, 16000, "Could not create input format (0.0Hz, 1ch)"},
        {0, 48000, 16000, "Could not create input format (48000.0Hz, 0ch)"},
        {1, 48000, -1, "Could not create output format (-1.0Hz, 1ch)"},
        {2, 100, 48000, "Could not create converter from 100.0Hz to 48000.0Hz"},
        {1, 44100.7, 1, "Could not create converter from 44100.7Hz to 1.0Hz"},
    };
    for (const Case& c : cases) {
        try {
            SampleRateConverter converter(c.channels, c.from, c.to);
            ADD_FAILURE() << c.reason;
        } catch (const AudioRecordingError& error) {
            EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::converterCreationFailed);
            EXPECT_EQ(error.text(), QString::fromUtf8(c.reason));
        }
    }
}

} // namespace
} // namespace AudioRecordingKit
