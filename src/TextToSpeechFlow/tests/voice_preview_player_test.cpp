// The preview player over a fake fetch and the in-memory audio output, everything on the main
// thread: one preview at a time, replaced and stopped previews never sound, late ends are
// ignored, failures end idle with their log line, and local samples only from our folder.
#include "TextToSpeechFlow/voice_preview_player.h"
#include "TextToSpeechFlow/tests/fake_sample_fetch.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/errors.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace TextToSpeechFlow {
void PrintTo(const VoicePreviewPlayer::State& state, std::ostream* out)
{
    *out << int(state.kind) << ":" << state.voiceId.toStdString();
}
} // namespace TextToSpeechFlow

namespace {

using namespace TextToSpeechFlow;
using Platform::AudioStreamState;
using State = VoicePreviewPlayer::State;
using TextToSpeechFlow::testing::FakeFetch;
using TextToSpeechFlow::testing::toneWav;

class VoicePreviewPlayerTest : public ::testing::Test
{
protected:
    VoicePreviewPlayerTest()
    {
        VoicePreviewPlayer::Environment environment;
        environment.fetch = fetch.function();
        environment.output = [this] { return output; };
        environment.streamExecutor = &fdn::mainExecutor();
        player = std::make_unique<VoicePreviewPlayer>(std::move(environment));
    }

    bool logged(const QString& text) const { return TextToSpeechFlow::testing::hasLogLine(*logs, text); }

    std::shared_ptr<fdn::testing::CapturedLogLines> logs = fdn::testing::processLogLines();
    FakeFetch fetch;
    std::shared_ptr<Platform::FakeAudioOutput> output = std::make_shared<Platform::FakeAudioOutput>();
    std::unique_ptr<VoicePreviewPlayer> player;
    const QUrl urlA{QStringLiteral("https://samples.example/a.wav")};
    const QUrl urlB{QStringLiteral("https://samples.example/b.wav")};
};

TEST_F(VoicePreviewPlayerTest, PlaysASampleToItsEndThenIdles)
{
    QSignalSpy changes(player.get(), &VoicePreviewPlayer::stateChanged);
    player->play(QStringLiteral("a"), urlA, 1.0F);
    EXPECT_EQ(player->state(), State::buffering(QStringLiteral("a")));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(fetch.requests.size(), 1U);
    EXPECT_EQ(fetch.requests[0]->url, urlA);

    fetch.answer(0, toneWav());
    EXPECT_EQ(player->state(), State::playing(QStringLiteral("a")));
    ASSERT_EQ(output->streams.size(), 1U);
    Platform::FakeAudioStream* stream = output->streams[0];
    EXPECT_FALSE(stream->written().isEmpty());
    EXPECT_TRUE(stream->drainRequested());
    EXPECT_EQ(stream->format().sampleRate, 22050);

    stream->finish(AudioStreamState::Drained);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(player->state(), State::idle());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(player->currentURL(), urlA);
}

TEST_F(VoicePreviewPlayerTest, TheRateShortensTheSampleWithItsPitchKept)
{
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    fetch.answer(0, toneWav());
    const auto normal = output->streams.back()->written().size();
    player->play(QStringLiteral("a"), urlA, 2.0F);
    fdn::testing::runUntilIdle();
    fetch.answer(1, toneWav());
    const auto fast = output->streams.back()->written().size();
    EXPECT_NEAR(double(fast) / double(normal), 0.5, 0.05);
}

TEST_F(VoicePreviewPlayerTest, AnotherVoiceEndsTheFirstAtOnceAndItsLateEndChangesNothing)
{
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    fetch.answer(0, toneWav());
    Platform::FakeAudioStream* first = output->streams[0];
    // A's end is on its way when B starts.
    first->finish(AudioStreamState::Drained);
    player->play(QStringLiteral("b"), urlB, 1.0F);
    EXPECT_EQ(player->state(), State::buffering(QStringLiteral("b")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(player->state(), State::buffering(QStringLiteral("b")));

    fetch.answer(1, toneWav());
    EXPECT_EQ(player->state(), State::playing(QStringLiteral("b")));
    ASSERT_EQ(output->streams.size(), 2U);
}

TEST_F(VoicePreviewPlayerTest, AReplacedDownloadNeverSounds)
{
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    player->play(QStringLiteral("b"), urlB, 1.0F);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(fetch.requests[0]->cancelled);
    fetch.answer(1, toneWav());
    EXPECT_EQ(player->state(), State::playing(QStringLiteral("b")));
    EXPECT_EQ(output->streams.size(), 1U);
}

TEST_F(VoicePreviewPlayerTest, StopWhileDownloadingStaysIdleAndStopWhenIdleNotifiesNobody)
{
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    player->stop();
    EXPECT_EQ(player->state(), State::idle());
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(fetch.requests[0]->cancelled);
    EXPECT_TRUE(output->streams.empty());

    QSignalSpy changes(player.get(), &VoicePreviewPlayer::stateChanged);
    player->stop();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(VoicePreviewPlayerTest, StopWhilePlayingStopsTheStream)
{
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    fetch.answer(0, toneWav());
    ASSERT_EQ(output->streams.size(), 1U);
    EXPECT_FALSE(output->streams[0]->ended());
    player->stop();
    EXPECT_EQ(player->state(), State::idle());
    // The stream is stopped, then dropped, on the stream queue: its end reaches nobody.
    fdn::testing::runUntilIdle();
    EXPECT_EQ(player->state(), State::idle());
}

TEST_F(VoicePreviewPlayerTest, UpdateRateRestartsOnlyAnActivePreview)
{
    player->updateRate(1.0F);
    EXPECT_EQ(fetch.requests.size(), 0U);
    player->updateRate(1.5F);
    EXPECT_EQ(player->state(), State::idle());
    EXPECT_EQ(player->currentRate(), 1.5F);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(fetch.requests.size(), 0U);

    player->play(QStringLiteral("a"), urlA, 1.5F);
    fdn::testing::runUntilIdle();
    fetch.answer(0, toneWav());
    player->updateRate(1.5F);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(fetch.requests.size(), 1U);
    player->updateRate(2.0F);
    EXPECT_EQ(player->state(), State::buffering(QStringLiteral("a")));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(fetch.requests.size(), 2U);
    EXPECT_EQ(fetch.requests[1]->url, urlA);
    fetch.answer(1, toneWav());
    EXPECT_EQ(player->state(), State::playing(QStringLiteral("a")));
    EXPECT_EQ(player->currentRate(), 2.0F);
}

TEST_F(VoicePreviewPlayerTest, FailuresEndIdleWithTheirLogLine)
{
    struct Case
    {
        const char* voice;
        std::optional<QByteArray> body;
        bool failOpen;
    };
    const Case cases[] = {
        {"refused", std::nullopt, false},
        {"html", QByteArray("<html><body><h1>404 Not Found</h1></body></html>"), false},
        {"empty", QByteArray(), false},
        {"noserver", toneWav(), true},
    };
    for (const Case& c : cases) {
        const QString voice = QString::fromLatin1(c.voice);
        if (c.failOpen)
            output->failNextOpen = Platform::AudioOutputError(Platform::AudioOutputError::Kind::NoServer, "no server");
        QSignalSpy failures(player.get(), &VoicePreviewPlayer::failed);
        player->play(voice, urlA, 1.0F);
        fdn::testing::runUntilIdle();
        fetch.answer(fetch.requests.size() - 1, c.body);
        EXPECT_EQ(player->state(), State::idle()) << c.voice;
        ASSERT_EQ(failures.count(), 1) << c.voice;
        EXPECT_EQ(failures.at(0).at(0).toString(), voice);
        EXPECT_TRUE(logged(QStringLiteral("Preview playback failed for ") + voice + QStringLiteral(": "))) << c.voice;
    }
}

TEST_F(VoicePreviewPlayerTest, ReportsThePowerOfTheSoundPlayingAboutThirtyTimesASecond)
{
    QSignalSpy powers(player.get(), &VoicePreviewPlayer::outputPower);
    player->play(QStringLiteral("a"), urlA, 1.0F);
    fdn::testing::runUntilIdle();
    fetch.answer(0, toneWav());
    ASSERT_TRUE(powers.wait(2000));
    const float first = powers.at(0).at(0).toFloat();
    EXPECT_LT(first, 0.0F);
    EXPECT_GT(first, -120.0F);
    player->stop();
    const qsizetype afterStop = powers.count();
    EXPECT_FALSE(powers.wait(200)) << "no power once the preview stopped";
    EXPECT_EQ(powers.count(), afterStop);
}

TEST(VoicePreviewPlayerPowerTest, MeanPowerOfEachThirtiethOfASecondInDecibels)
{
    struct Case
    {
        const char* name;
        std::vector<float> frame;
        int channels;
        qint64 frames;
        float expected;
    };
    const std::vector<Case> cases{
        {"full scale", {1.0F, -1.0F}, 1, 300, 0.0F},
        {"half scale", {0.5F}, 1, 300, -6.0206F},
        {"stereo, one side silent", {1.0F, 0.0F}, 2, 300, -3.0103F},
        {"silence", {0.0F}, 1, 300, -120.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::DecodedAudio audio;
        audio.channels = c.channels;
        audio.sampleRate = 3000;
        audio.frames = c.frames;
        for (qint64 i = 0; i < c.frames * c.channels; ++i)
            audio.samples.push_back(c.frame[i % c.frame.size()]);
        const std::vector<float> powers = VoicePreviewPlayer::meanPowerPerInterval(audio);
        ASSERT_EQ(powers.size(), 3U) << "300 frames at 3000 Hz: three windows of 100";
        for (const float power : powers)
            EXPECT_NEAR(power, c.expected, 0.001);
    }
}

TEST(VoicePreviewPlayerFetchTest, LocalSamplesOnlyFromTheDataFolder)
{
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    QFile inside(data.filePath(QStringLiteral("sample.wav")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("RIFF");
    inside.close();
    QFile outside(elsewhere.filePath(QStringLiteral("sample.wav")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("RIFF");
    outside.close();
    // A link inside the folder that points out of it.
    ASSERT_TRUE(QFile::link(outside.fileName(), data.filePath(QStringLiteral("link.wav"))));

    const VoicePreviewPlayer::Fetch fetch = VoicePreviewPlayer::defaultFetch(data.path());
    EXPECT_EQ(fdn::testing::runTask(fetch(QUrl::fromLocalFile(inside.fileName()), {})), QByteArray("RIFF"));
    for (const QUrl& refused :
         {QUrl::fromLocalFile(outside.fileName()), QUrl::fromLocalFile(data.filePath(QStringLiteral("link.wav"))),
          QUrl::fromLocalFile(data.filePath(QStringLiteral("../sample.wav"))),
          QUrl(QStringLiteral("ftp://samples.example/a.mp3")), QUrl(QStringLiteral("data:audio/wav;base64,UklGRg=="))})
        EXPECT_THROW(fdn::testing::runTask(fetch(refused, {})), std::exception) << refused.toString().toStdString();
}

} // namespace
