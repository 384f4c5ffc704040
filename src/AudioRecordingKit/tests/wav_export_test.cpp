#include "AudioRecordingKit/wav_export.h"

#include "AudioRecordingKit/recording_events.h"
#include "Foundation/testing/run.h"

#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace AudioRecordingKit {
namespace {

using namespace AudioExportUtility;

std::uint32_t field32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

std::uint16_t field16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + offset);
}

QByteArray pcm(int bytes)
{
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * 37 + 11);
    return data;
}

TEST(WavExport, MonoFileHasTheCanonicalHeaderAndTheSamplesUnchanged)
{
    const QByteArray samples = pcm(32000);
    const QByteArray file = exportToWAV(samples, 16000, 1);
    ASSERT_EQ(file.size(), 32044);
    EXPECT_EQ(file.left(4), "RIFF");
    EXPECT_EQ(field32(file, 4), 32036u);
    EXPECT_EQ(file.mid(8, 4), "WAVE");
    EXPECT_EQ(file.mid(12, 4), "fmt ");
    EXPECT_EQ(field32(file, 16), 16u);
    EXPECT_EQ(field16(file, 20), 1u);
    EXPECT_EQ(field16(file, 22), 1u);
    EXPECT_EQ(field32(file, 24), 16000u);
    EXPECT_EQ(field32(file, 28), 32000u);
    EXPECT_EQ(field16(file, 32), 2u);
    EXPECT_EQ(field16(file, 34), 16u);
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(field32(file, 40), 32000u);
    EXPECT_EQ(file.mid(44), samples);
}

TEST(WavExport, StereoRatesAndTruncatedSampleRate)
{
    const QByteArray stereo = exportToWAV(pcm(8), 44100, 2);
    EXPECT_EQ(field32(stereo, 28), 176400u);
    EXPECT_EQ(field16(stereo, 32), 4u);
    EXPECT_EQ(field32(exportToWAV(pcm(2), 16000.9, 1), 24), 16000u);
    // Odd-sized data gets no padding byte.
    EXPECT_EQ(exportToWAV(pcm(3), 16000, 1).size(), 47);
}

TEST(WavExport, EmptyPcmGivesAHeaderOnlyFile)
{
    const QByteArray file = exportToWAV({}, 16000, 1);
    ASSERT_EQ(file.size(), 44);
    EXPECT_EQ(field32(file, 4), 36u);
    EXPECT_EQ(field32(file, 40), 0u);
}

TEST(WavExport, ValuesPastTheirFieldsAreRefusedNotWrapped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        double rate;
        std::int64_t channels;
    } cases[] = {{nan, 1},          {infinity, 1}, {-infinity, 1}, {0.5, 1},       {-16000, 1},
                 {4294967296.0, 1}, {16000, 0},    {16000, -1},    {16000, 65536}, {3e9, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        try {
            exportToWAV(pcm(4), c.rate, c.channels);
            ADD_FAILURE() << "accepted";
        } catch (const AudioRecordingError& e) {
            EXPECT_EQ(e.errorCase(), AudioRecordingError::Case::exportEncodingFailed);
        }
    }
    // The largest data size that fits: the chunk size field holds 2^32 - 1.
    EXPECT_EQ(field32(wavHeader(4294967259, 16000, 1, 16), 4), 4294967295u);
    EXPECT_THROW(wavHeader(4294967260, 16000, 1, 16), AudioRecordingError);
    EXPECT_THROW(wavHeader(-1, 16000, 1, 16), AudioRecordingError);
}

TEST(WavExport, AsynchronousExportReportsThreeStepsOffTheCallersThread)
{
    std::mutex lock;
    std::vector<float> steps;
    std::vector<QThread*> threads;
    auto progress = [&](float value) {
        std::lock_guard guard(lock);
        steps.push_back(value);
        threads.push_back(QThread::currentThread());
    };
    const QByteArray samples = pcm(640);
    const QByteArray file = fdn::testing::runTask(exportWAV(samples, 16000, 1, progress));
    EXPECT_EQ(file, exportToWAV(samples, 16000, 1));
    EXPECT_EQ(steps, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(fdn::testing::runTask(export_(samples, AudioExportFormat::wav, 16000, 1)), file);
}

TEST(WavExport, AsynchronousExportOfNothingFailsBeforeAnyProgress)
{
    int reports = 0;
    try {
        fdn::testing::runTask(exportWAV({}, 16000, 1, [&reports](float) { ++reports; }));
        ADD_FAILURE() << "exported nothing";
    } catch (const AudioRecordingError& e) {
        EXPECT_EQ(e.errorCase(), AudioRecordingError::Case::noAudioData);
    }
    EXPECT_EQ(reports, 0);
    EXPECT_THROW(fdn::testing::runTask(export_({}, AudioExportFormat::wav, 16000, 1)), AudioRecordingError);
}

} // namespace
} // namespace AudioRecordingKit
