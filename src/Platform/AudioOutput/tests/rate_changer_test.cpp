#include "Platform/AudioOutput/rate_changer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Platform {
namespace {

QVector<float> tone(double seconds, int rate, int channels, double hz)
{
    QVector<float> samples(qsizetype(seconds * rate) * channels);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * hz * double(i / channels) / rate));
    return samples;
}

// Upward zero crossings per second of the first channel: the pitch of a pure tone.
double pitchOf(const QVector<float>& samples, int rate, int channels)
{
    int crossings = 0;
    const qsizetype frames = samples.size() / channels;
    for (qsizetype i = 1; i < frames; ++i)
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0)
            ++crossings;
    return crossings * double(rate) / double(frames);
}

struct SpeedCase
{
    float speed;
    int channels;
};

class ChangeSpeed : public ::testing::TestWithParam<SpeedCase>
{
};

TEST_P(ChangeSpeed, ScalesTheLengthAndKeepsThePitch)
{
    const int rate = 22050;
    const auto [speed, channels] = GetParam();
    const QVector<float> input = tone(2.0, rate, channels, 440);
    const QVector<float> output = changeSpeed(input, channels, rate, speed);
    ASSERT_EQ(output.size() % channels, 0);
    const double seconds = double(output.size() / channels) / rate;
    EXPECT_NEAR(seconds, 2.0 / speed, 0.03);
    EXPECT_NEAR(pitchOf(output, rate, channels), 440, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeSpeed,
                         ::testing::Values(SpeedCase{1.5f, 1}, SpeedCase{0.75f, 1}, SpeedCase{2.0f, 2}));

TEST(ChangeSpeedPassThrough, UnitOrUnusableSpeedsGiveTheSamplesBack)
{
    const QVector<float> input = tone(0.1, 16000, 1, 300);
    for (float speed : {1.0f, 0.0f, -1.0f, NAN, 40.0f})
        EXPECT_EQ(changeSpeed(input, 1, 16000, speed), input) << speed;
    EXPECT_TRUE(changeSpeed({}, 1, 16000, 2.0f).isEmpty());
}

} // namespace
} // namespace Platform
