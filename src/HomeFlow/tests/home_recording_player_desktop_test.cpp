// One recording played into the headless desktop's null sink, start to end.

#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/tests/home_wav_fixture.h"

#include "Foundation/testing/desktop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace HomeFlow {
namespace {

TEST(RecordingPlaybackDesktop, PlaysIntoTheTestSinkToTheEnd)
{
    std::unique_ptr<Platform::AudioOutput> output;
    try {
        output = Platform::makePulseAudioOutput();
    } catch (const Platform::AudioOutputError& error) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            FAIL() << error.what();
        GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    ASSERT_TRUE(testing::writeFile(path, testing::wavBytes(testing::WavSpec{1, 16000, 16, 1, 1.5, -1, false})));

    StreamingRecordingPlayerFactory factory([&output]() -> Platform::AudioOutput& { return *output; });
    std::unique_ptr<HomeRecordingPlayer> player = factory.open(path);
    EXPECT_DOUBLE_EQ(player->duration(), 1.5);
    player->play();
    auto* streaming = dynamic_cast<StreamingRecordingPlayer*>(player.get());
    ASSERT_NE(streaming, nullptr);
    // An idle null sink can take a couple of seconds to wake.
    EXPECT_TRUE(fdn::testing::eventually([&] { return streaming->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(streaming->endState(), Platform::AudioStreamState::Drained);
}

} // namespace
} // namespace HomeFlow
