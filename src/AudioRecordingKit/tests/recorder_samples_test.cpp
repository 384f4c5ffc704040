#include "AudioRecordingKit/recorder_samples_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AudioRecordingKit::detail;

namespace {

QByteArray countingBytes(qsizetype n)
{
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

TEST(RecorderSamplesTest, WindowKeepsTheNewestWholeSamples)
{
    // Three seconds at 16 kHz keep exactly the newest 1.5 s.
    QByteArray buffer = countingBytes(96000);
    const QByteArray expected = buffer.right(48000);
    trimToNewestWindow(buffer, 16000);
    EXPECT_EQ(buffer, expected);

    // An odd excess removes only whole samples: one byte more than the window stays.
    QByteArray odd = countingBytes(48003);
    trimToNewestWindow(odd, 16000);
    EXPECT_EQ(odd.size(), 48001);

    QByteArray small = countingBytes(100);
    trimToNewestWindow(small, 16000);
    EXPECT_EQ(small.size(), 100);

    // A rate that is not a number keeps nothing rather than everything.
    QByteArray nan = countingBytes(10);
    trimToNewestWindow(nan, std::nan(""));
    EXPECT_TRUE(nan.isEmpty());
}

struct SplitCase
{
    std::int64_t remaining;
    qsizetype bytes;
    std::int64_t expectedRemaining;
    qsizetype expectedDropped;
    bool dropsAll;
};

TEST(RecorderSamplesTest, SuppressionSplitsBuffers)
{
    const SplitCase cases[] = {
        {5600, 4000, 3600, 2000, true}, // the whole first buffer
        {3600, 8000, 0, 3600, false}, // 7200 bytes of the second, 400 samples kept
        {0, 8000, 0, 0, false},         {-4, 8000, 0, 0, false},
        {10, 0, 10, 0, false},          {1, 3, 0, 1, false}, // an odd byte count keeps its last byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remaining << " samples, " << c.bytes << " bytes");
        const auto split = splitSuppression(c.remaining, c.bytes);
        EXPECT_EQ(split.remaining, c.expectedRemaining);
        EXPECT_EQ(split.droppedSamples, c.expectedDropped);
        EXPECT_EQ(split.dropsWholeBuffer, c.dropsAll);
    }
}

TEST(RecorderSamplesTest, LevelRisesFastAndFallsSlowly)
{
    EXPECT_FLOAT_EQ(smoothLevel(0, 0), 0);
    EXPECT_FLOAT_EQ(smoothLevel(0, 1), 0.3f);
    EXPECT_FLOAT_EQ(smoothLevel(1, 0), 0.9f);
    EXPECT_FLOAT_EQ(smoothLevel(1, std::nanf("")), 0.9f);
    EXPECT_FLOAT_EQ(smoothLevel(0.5f, std::numeric_limits<float>::infinity()), 0.45f);
}

TEST(RecorderSamplesTest, DurationsAndTheirText)
{
    EXPECT_EQ(samplesForDuration(0.35, 16000), 5600);
    EXPECT_EQ(samplesForDuration(0.5 / 16000, 16000), 1); // half away from zero
    EXPECT_EQ(samplesForDuration(std::nan(""), 16000), 0);
    EXPECT_EQ(samplesForDuration(1e300, 16000), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(shortestDecimal(0.35), QStringLiteral("0.35"));
    EXPECT_EQ(shortestDecimal(1.0), QStringLiteral("1.0"));
    EXPECT_EQ(leadInPieceSamples(16000), 1600);
    EXPECT_EQ(leadInPieceSamples(5), 1);
}

} // namespace
