// Decoding from bytes written at test time by libsndfile itself.

#include "Platform/AudioOutput/audio_decoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>

namespace Platform {
namespace {

// A sine of `frames` frames per channel, interleaved.
QVector<float> tone(qint64 frames, int channels, int rate)
{
    QVector<float> samples(frames * channels);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    return samples;
}

// The file libsndfile writes in `format`, or empty when this build cannot write it.
QByteArray encode(int format, const QVector<float>& samples, int channels, int rate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound"));
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    if (!sf_format_check(&info))
        return {};
    SNDFILE* sound = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!sound)
        return {};
    sf_writef_float(sound, samples.constData(), samples.size() / channels);
    sf_close(sound);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct Case
{
    const char* name;
    int format;
    int channels;
    int rate;
    qint64 frames;
    bool exactFrames;
    float tolerance;
};

class DecodeFormat : public ::testing::TestWithParam<Case>
{
};

TEST_P(DecodeFormat, GivesTheFramesRateChannelsAndSamples)
{
    const Case c = GetParam();
    const QVector<float> written = tone(c.frames, c.channels, c.rate);
    const QByteArray bytes = encode(c.format, written, c.channels, c.rate);
    if (bytes.isEmpty())
        GTEST_SKIP() << "this libsndfile cannot write " << c.name;

    const DecodedAudio audio = makeSndfileAudioDecoder()->decode(bytes);

    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.sampleRate, c.rate);
    if (c.exactFrames)
        EXPECT_EQ(audio.frames, c.frames);
    else
        EXPECT_NEAR(double(audio.frames), double(c.frames), c.rate * 0.1);
    EXPECT_EQ(audio.samples.size(), audio.frames * audio.channels);
    EXPECT_NEAR(audio.durationSeconds(), double(c.frames) / c.rate, 0.1);
    if (c.tolerance > 0) {
        // Lossless: every sample comes back.
        for (qint64 i = 0; i < written.size(); ++i)
            ASSERT_NEAR(audio.samples[i], written[i], c.tolerance) << "sample " << i;
    } else {
        // Lossy: the tone's energy survives.
        double energy = 0;
        for (float s : audio.samples)
            energy += double(s) * s;
        EXPECT_GT(energy / audio.samples.size(), 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFormat,
    ::testing::Values(Case{"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 22050, true, 1.0f / 16000},
                      Case{"wavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 4410, true, 1e-7f},
                      Case{"oggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 22050, false, 0},
                      Case{"oggOpus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 24000, false, 0},
                      // LAME's gapless header lets the decoder trim encoder delay and padding exactly.
                      Case{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 22050, 22050, true, 0}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(DecodeBadBytes, ThrowsATypedError)
{
    const QByteArray wav = encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, tone(1000, 1, 8000), 1, 8000);
    ASSERT_FALSE(wav.isEmpty());
    const QByteArray cases[] = {
        QByteArray(), QByteArray("not audio at all, just some text that is long enough to be probed"),
        QByteArray(4096, '\0'),
        wav.left(44), // a header without samples
    };
    const auto decoder = makeSndfileAudioDecoder();
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(decoder->decode(bytes), AudioDecodeError) << bytes.size() << " bytes";
}

} // namespace
} // namespace Platform
