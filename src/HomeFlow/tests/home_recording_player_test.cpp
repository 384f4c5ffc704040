// The recording player: WAVE headers checked against the file, samples streamed in blocks.

#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/tests/home_wav_fixture.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace HomeFlow {
namespace {

using testing::wavBytes;
using testing::WavSpec;
using testing::writeFile;

struct LayoutCase
{
    const char* name;
    WavSpec spec;
    int channels;
    int rate;
    qint64 frames;
};

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(WavLayoutTest, ReadsTheHeader)
{
    const LayoutCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeFile(path, wavBytes(c.spec)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const WavLayout layout = readWavLayout(file);
    EXPECT_EQ(layout.channels, c.channels);
    EXPECT_EQ(layout.sampleRate, c.rate);
    EXPECT_EQ(layout.frameCount(), c.frames);
    EXPECT_NEAR(layout.duration(), double(c.frames) / c.rate, 1e-9);
    EXPECT_LE(layout.dataOffset + layout.dataBytes, file.size());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavLayoutTest,
    ::testing::Values(LayoutCase{"pcm16mono", WavSpec{}, 1, 16000, 4000},
                      LayoutCase{"pcm24stereo", WavSpec{2, 48000, 24, 1, 0.1, -1, false}, 2, 48000, 4800},
                      LayoutCase{"float32", WavSpec{1, 22050, 32, 3, 0.2, -1, false}, 1, 22050, 4410},
                      LayoutCase{"pcm8", WavSpec{1, 8000, 8, 1, 0.5, -1, false}, 1, 8000, 4000},
                      // A size field past the end of the file: only what is there counts.
                      LayoutCase{"claimsTooMuch", WavSpec{1, 16000, 16, 1, 0.25, 1 << 30, false}, 1, 16000, 4000},
                      // An unwritten size (a recorder that was cut off) reads the file.
                      LayoutCase{"sizeUnwritten", WavSpec{1, 16000, 16, 1, 0.25, 0xFFFFFFFF, false}, 1, 16000, 4000},
                      LayoutCase{"listChunkFirst", WavSpec{1, 16000, 16, 1, 0.25, -1, true}, 1, 16000, 4000}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

TEST(WavLayoutRefusals, MalformedFilesThrow)
{
    QTemporaryDir dir;
    const QByteArray good = wavBytes(WavSpec{});
    QByteArray notRiff = good;
    notRiff.replace(0, 4, "RIFX");
    QByteArray alaw = wavBytes(WavSpec{1, 8000, 8, 6, 0.1, -1, false});
    QByteArray noData = good.left(36);
    QByteArray fmtPastEnd = good.left(30);
    const QList<QByteArray> cases = {QByteArray(), QByteArray("RIFF"), notRiff, alaw, noData, fmtPastEnd};
    int index = 0;
    for (const QByteArray& bytes : cases) {
        const QString path = dir.filePath(QString::number(index++));
        ASSERT_TRUE(writeFile(path, bytes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_THROW(readWavLayout(file), HomeRecordingError) << "case " << index - 1;
    }
}

TEST(WavSamples, ConvertToFloat)
{
    WavLayout layout;
    layout.channels = 1;
    layout.bitsPerSample = 16;
    QByteArray bytes;
    testing::appendU16(bytes, 0x8000);
    testing::appendU16(bytes, 0);
    testing::appendU16(bytes, 0x4000);
    const QVector<float> samples = wavSamplesToFloat(layout, bytes);
    ASSERT_EQ(samples.size(), 3);
    EXPECT_FLOAT_EQ(samples[0], -1.0f);
    EXPECT_FLOAT_EQ(samples[1], 0.0f);
    EXPECT_FLOAT_EQ(samples[2], 0.5f);

    layout.bitsPerSample = 24;
    const QByteArray negative("\x00\x00\x80", 3);
    EXPECT_FLOAT_EQ(wavSamplesToFloat(layout, negative).value(0), -1.0f);
}

class StreamingPlayerTest : public ::testing::Test
{
protected:
    QString write(const WavSpec& spec)
    {
        const QString path = dir.filePath(QStringLiteral("rec.wav"));
        EXPECT_TRUE(writeFile(path, wavBytes(spec)));
        return path;
    }

    QTemporaryDir dir;
    Platform::FakeAudioOutput output;
};

TEST_F(StreamingPlayerTest, AShortRecordingIsWrittenWholeAndDrained)
{
    StreamingRecordingPlayer player(output, write(WavSpec{}));
    EXPECT_DOUBLE_EQ(player.duration(), 0.25);
    player.play();
    ASSERT_EQ(output.streams.size(), 1u);
    const Platform::FakeAudioStream& stream = *output.streams.front();
    EXPECT_EQ(stream.format().sampleRate, 16000);
    EXPECT_EQ(stream.format().channels, 1);
    EXPECT_EQ(stream.written().size(), 4000);
    EXPECT_TRUE(stream.drainRequested());
}

TEST_F(StreamingPlayerTest, ALongRecordingIsFedAsItPlays)
{
    StreamingRecordingPlayer player(output, write(WavSpec{1, 16000, 16, 1, 4.0, -1, false}));
    player.play();
    Platform::FakeAudioStream& stream = *output.streams.front();
    // About a second ahead, never the whole file at once.
    EXPECT_GE(stream.written().size(), 16000);
    EXPECT_LT(stream.written().size(), 4 * 16000);
    EXPECT_FALSE(stream.drainRequested());
    stream.setPlayedTime(std::chrono::seconds(3));
    EXPECT_TRUE(fdn::testing::eventually([&] { return stream.drainRequested(); }));
    EXPECT_EQ(stream.written().size(), 4 * 16000);
}

TEST_F(StreamingPlayerTest, StopEndsTheStream)
{
    StreamingRecordingPlayer player(output, write(WavSpec{1, 16000, 16, 1, 4.0, -1, false}));
    player.play();
    player.stop();
    EXPECT_TRUE(output.streams.front()->ended());
}

TEST_F(StreamingPlayerTest, MissingFilesAndFoldersAreRefused)
{
    EXPECT_THROW(StreamingRecordingPlayer(output, dir.filePath(QStringLiteral("none.wav"))), HomeRecordingError);
    EXPECT_THROW(StreamingRecordingPlayer(output, dir.path()), HomeRecordingError);
}

TEST_F(StreamingPlayerTest, ARefusedStreamIsAPlayerError)
{
    StreamingRecordingPlayer player(output, write(WavSpec{}));
    output.failNextOpen = Platform::AudioOutputError(Platform::AudioOutputError::Kind::NoServer, "no server");
    EXPECT_THROW(player.play(), HomeRecordingError);
}

} // namespace
} // namespace HomeFlow
