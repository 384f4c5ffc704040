// One recording played into the headless desktop's null sink "testsink", start to end, and heard
// on its monitor.

#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/tests/home_wav_fixture.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace HomeFlow {
namespace {

TEST(RecordingPlaybackDesktop, PlaysIntoTheTestSinkToTheEnd)
{
    std::unique_ptr<Platform::AudioOutput> output;
    try {
        output = Platform::makePulseAudioOutput();
    } catch (const Platform::AudioOutputError& error) {
        FAIL() << error.what() << " (run under scripts/headless-desktop)";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    ASSERT_TRUE(testing::writeFile(path, testing::wavBytes(testing::WavSpec{1, 16000, 16, 1, 1.5, -1, false})));

    // The null sink's monitor hears what plays; an idle sink wakes only for a low-latency reader.
    QProcess recorder;
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                    QStringLiteral("--rate=16000"), QStringLiteral("--latency-msec=10")});
    ASSERT_TRUE(recorder.waitForStarted(3000)) << "parec is missing";
    std::this_thread::sleep_for(std::chrono::seconds(2));

    StreamingRecordingPlayerFactory factory([&output]() -> Platform::AudioOutput& { return *output; });
    std::unique_ptr<HomeRecordingPlayer> player = factory.open(path);
    EXPECT_DOUBLE_EQ(player->duration(), 1.5);
    player->play();
    auto* streaming = dynamic_cast<StreamingRecordingPlayer*>(player.get());
    ASSERT_NE(streaming, nullptr);
    // An idle null sink can take a couple of seconds to wake.
    EXPECT_TRUE(fdn::testing::eventually([&] { return streaming->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(streaming->endState(), Platform::AudioStreamState::Drained);
    recorder.terminate();
    recorder.waitForFinished(3000);
    const QByteArray recorded = recorder.readAllStandardOutput();
    float peak = 0;
    const auto* samples = reinterpret_cast<const float*>(recorded.constData());
    for (qsizetype i = 0; i < recorded.size() / qsizetype(sizeof(float)); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    // The fixture's tone has a peak of 0.5.
    EXPECT_NEAR(peak, 0.5f, 0.06f) << recorded.size() << " bytes recorded";
}

} // namespace
} // namespace HomeFlow
