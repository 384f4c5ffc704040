// The preview player as the page uses it: the network fetch against the loopback sample server
// and the sound server's null sink of the headless desktop, whose monitor tells what was heard.
#include "TextToSpeechFlow/voice_preview_player.h"
#include "TextToSpeechFlow/tests/fake_sample_fetch.h"

#include "OnlineServiceStandIns/voice_sample_server_fake.h"
#include "Platform/AudioOutput/tests/sink_monitor.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/wait_until.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace TextToSpeechFlow;
using Platform::ServiceFakes::VoiceSampleServerFake;
using State = VoicePreviewPlayer::State;

class VoicePreviewPlayerDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto encoding : {VoiceSampleServerFake::Encoding::mp3, VoiceSampleServerFake::Encoding::wav}) {
            const QByteArray body = VoiceSampleServerFake::espeakSample(QStringLiteral("Hello, this is how I sound."),
                                                                        encoding);
            ASSERT_FALSE(body.isEmpty()) << "espeak-ng or the encoder is missing";
            const bool mp3 = encoding == VoiceSampleServerFake::Encoding::mp3;
            server.addSample(mp3 ? QStringLiteral("ava.mp3") : QStringLiteral("ava.wav"), body,
                             mp3 ? "audio/mpeg" : "audio/wav");
        }
        server.addHangingSample(QStringLiteral("hung.mp3"));
    }

    std::unique_ptr<VoicePreviewPlayer> makePlayer(std::chrono::milliseconds timeout = 15s)
    {
        VoicePreviewPlayer::Environment environment;
        environment.fetchTimeout = timeout;
        return std::make_unique<VoicePreviewPlayer>(std::move(environment));
    }

    bool logged(const QString& text) const { return TextToSpeechFlow::testing::hasLogLine(*logs, text); }

    std::shared_ptr<fdn::testing::CapturedLogLines> logs = fdn::testing::processLogLines();
    VoiceSampleServerFake server;
};

TEST_F(VoicePreviewPlayerDesktopTest, AnMp3AndAWavSampleAreHeardAndEndIdle)
{
    for (const QString& name : {QStringLiteral("ava.mp3"), QStringLiteral("ava.wav")}) {
        const auto player = makePlayer();
        bool played = false;
        bool ended = false;
        const float peak = Platform::testing::peakHeardOnTheSink(
            [&] {
            player->play(QStringLiteral("ava"), server.sampleUrl(name), 1.5F);
            played = fdn::testing::waitUntil([&] { return player->state() == State::playing(QStringLiteral("ava")); },
                                             5s);
            ended = fdn::testing::waitUntil([&] { return player->state() == State::idle(); }, 10s);
            },
            std::chrono::seconds(1));
        ASSERT_GE(peak, 0) << "parec is missing";
        EXPECT_TRUE(played) << name.toStdString();
        EXPECT_TRUE(ended) << name.toStdString();
        EXPECT_GT(peak, 0.05F) << name.toStdString();
    }
}

TEST_F(VoicePreviewPlayerDesktopTest, AnHtmlErrorPageEndsIdleWithTheFailureLine)
{
    const auto player = makePlayer();
    player->play(QStringLiteral("missing"), server.sampleUrl(QStringLiteral("missing.mp3")), 1.0F);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return player->state() == State::idle(); }, 5s));
    EXPECT_TRUE(logged(QStringLiteral("Preview playback failed for missing: ")));
}

TEST_F(VoicePreviewPlayerDesktopTest, AHungServerTimesOutAndAStopEndsTheWaitAtOnce)
{
    const auto player = makePlayer(300ms);
    player->play(QStringLiteral("hung"), server.sampleUrl(QStringLiteral("hung.mp3")), 1.0F);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return player->state() == State::idle(); }, 5s));
    EXPECT_TRUE(logged(QStringLiteral("Preview playback failed for hung: ")));

    const auto patient = makePlayer();
    patient->play(QStringLiteral("stopped"), server.sampleUrl(QStringLiteral("hung.mp3")), 1.0F);
    ASSERT_TRUE(server.waitForRequests(2));
    patient->stop();
    EXPECT_EQ(patient->state(), State::idle());
    fdn::testing::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(patient->state(), State::idle());
    EXPECT_FALSE(logged(QStringLiteral("Preview playback failed for stopped")));
}

} // namespace
