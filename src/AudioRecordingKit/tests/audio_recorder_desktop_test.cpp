// A recording on the test microphone of scripts/headless-desktop: speech played into the test
// sink comes back as timed chunks and a WAV file.
#include "AudioRecordingKit/audio_recorder_implementation.h"
#include "AudioRecordingKit/testing/desktop_recording.h"

#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;

using testing::NoDucking;

TEST(AudioRecorderDesktopTest, SpeechOnTheTestMicrophoneBecomesChunksAndAWavFile)
{
    fdn::FakeClock clock;
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    ASSERT_TRUE(testing::testMicrophoneIsTheDefaultSource()) << "testmic is not the default source";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
        << "flite is missing (scripts/bootstrap installs it)";
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"),
                           QStringLiteral("the quick brown fox jumps over the dog"), QStringLiteral("-o"), speech}),
        0);

    auto workspace = std::make_shared<Platform::FakeWorkspaceNotifications>();
    auto recorder = AudioRecorderImplementation::create(nullptr, std::make_shared<NoDucking>(), {{}, workspace});
    auto chunks = std::make_shared<std::vector<AudioSampleChunk>>();
    auto collector = fdn::spawn(
        fdn::mainExecutor(),
        [chunks, stream = recorder->audioSampleStream()](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto chunk = co_await stream.next(token))
                chunks->push_back(std::move(*chunk));
        });
    fdn::testing::runUntilIdle(clock);
    runTask(recorder->startRecording(AudioRecordingConfiguration{}), {20s, true, &clock});
    EXPECT_EQ(recorder->state(), RecordingState::recording());

    QProcess player;
    player.start(QStringLiteral("paplay"), {speech});
    ASSERT_TRUE(player.waitForStarted(3000));
    ASSERT_TRUE(eventually([&] { return player.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(player.exitCode(), 0);
    // Let the tail of the speech reach us.
    eventually([] { return false; }, 400ms);

    const auto result = runTask(recorder->stopRecording(AudioExportFormat::wav), {20s, true, &clock});
    ASSERT_GT(result.data.size(), 44);
    EXPECT_EQ(result.data.left(4), QByteArray("RIFF"));
    EXPECT_EQ(result.sampleRate, 16000);
    ASSERT_TRUE(eventually([&] { return collector.isFinished(); }));
    ASSERT_FALSE(chunks->empty());
    // Chunks follow each other without gaps, and together they are the recording.
    qsizetype bytes = 0;
    float loudest = 0;
    for (std::size_t i = 0; i < chunks->size(); ++i) {
        const auto& chunk = chunks->at(i);
        if (i > 0) {
            EXPECT_NEAR(chunk.startTime, chunks->at(i - 1).endTime, 1e-9);
        }
        bytes += chunk.pcmData.size();
        loudest = std::max(loudest, chunk.level);
    }
    EXPECT_EQ(bytes, result.data.size() - 44);
    EXPECT_GT(loudest, 0.05f) << "the speech did not reach the microphone";
    EXPECT_GT(result.duration, 1.0);
}

} // namespace
} // namespace AudioRecordingKit
