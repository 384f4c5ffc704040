// A recording session on the headless desktop's test microphone, over the real recorder and
// detector: speech played into the test sink ends up in the stop's WAV, marked as speech.
#include "record_session_test_support.h"

#include "AudioRecordingKit/audio_recorder_implementation.h"
#include "AudioRecordingKit/testing/desktop_recording.h"
#include "Platform/Workspace/fake_workspace_notifications.h"
#include "VADKit/vad_factory.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace AudioRecordingKit;
using fdn::testing::eventually;
using fdn::testing::runTask;

using AudioRecordingKit::testing::NoDucking;

TEST(RecordSessionDesktopTest, SpeechOnTheTestMicrophoneIsRecordedWholeAndMarkedAsSpeech)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    ASSERT_TRUE(AudioRecordingKit::testing::testMicrophoneIsTheDefaultSource()) << "testmic is not the default source";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
        << "flite is missing (scripts/bootstrap installs it)";
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    const QStringList fliteArguments{
        QStringLiteral("-voice"), QStringLiteral("kal16"),
        QStringLiteral("-t"),     QStringLiteral("the quick brown fox jumps over the lazy dog"),
        QStringLiteral("-o"),     speech};
    ASSERT_EQ(QProcess::execute(QStringLiteral("flite"), fliteArguments), 0);

    auto workspace = std::make_shared<Platform::FakeWorkspaceNotifications>();
    auto recorder = AudioRecorderImplementation::create(nullptr, std::make_shared<NoDucking>(), {{}, workspace});
    auto detector = VADKit::VADFactory::createSilero();
    ASSERT_TRUE(detector);
    auto session = RecordSession::create(recorder, detector, RecordSessionConfiguration{});
    auto chunkReader = record_testing::collect(session->processedChunks());
    auto segmentReader = record_testing::collect(session->segments());

    runTask(session->start(false), {20s});
    ASSERT_EQ(session->state(), RecordSessionState::recording());
    // A short lead of room silence, the sentence, then a tail for the detector to close it.
    eventually([] { return false; }, 300ms);
    QProcess player;
    player.start(QStringLiteral("paplay"), {speech});
    ASSERT_TRUE(player.waitForStarted(3000));
    ASSERT_TRUE(eventually([&] { return player.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(player.exitCode(), 0);
    eventually([] { return false; }, 800ms);

    const RecordSessionResult result = runTask(session->stop(), {20s});
    ASSERT_TRUE(eventually([&] { return chunkReader.ended() && segmentReader.ended(); }));
    ASSERT_GT(result.audioData.size(), 44);
    EXPECT_EQ(result.audioData.left(4), QByteArray("RIFF"));
    EXPECT_GT(result.duration, 2.0);

    // Every delivered chunk is in the WAV once, in order.
    QByteArray delivered;
    float loudest = 0;
    bool heardSpeech = false;
    for (const auto& chunk : chunkReader.values()) {
        delivered.append(chunk.pcmData);
        loudest = std::max(loudest, chunk.level);
        heardSpeech = heardSpeech || chunk.isSpeech();
    }
    EXPECT_EQ(result.audioData.mid(44), delivered);
    EXPECT_GT(loudest, 0.05f) << "the speech did not reach the microphone";
    EXPECT_TRUE(heardSpeech) << "the detector never marked speech";
    ASSERT_FALSE(segmentReader.empty());
    QByteArray cut;
    bool segmentWithSpeech = false;
    for (const auto& segment : segmentReader.values()) {
        cut.append(segment.pcmData);
        segmentWithSpeech = segmentWithSpeech || segment.speechStartTime.has_value();
    }
    EXPECT_EQ(cut, delivered);
    EXPECT_TRUE(segmentWithSpeech);
}

} // namespace
} // namespace vorela
