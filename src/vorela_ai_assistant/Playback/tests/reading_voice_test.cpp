// The reading voice over a recording host: what a change of mode, voice or rate does to a reading
// at rest and to one in flight.
#include "Playback/reading_voice_p.h"

#include "Playback/tests/recording_routing_host.h"

namespace vorela::playback::testing {
namespace {

class ReadingVoiceTest : public ::testing::Test
{
protected:
    QStringList announced()
    {
        fdn::testing::runUntilIdle();
        QStringList out(names.values->begin(), names.values->end());
        names.values->clear();
        return out;
    }

    RecordingRoutingHost host;
    fdn::Broadcaster<QString> changes;
    Collector<QString> names{changes.subscribe()};
    PlaybackRouting routing{host, changes};
    int generations = 0;
    std::vector<QString> downloads;
    ReadingVoice voice{host,
                       routing,
                       host.telemetry,
                       changes,
                       {[this](const VoiceRef& v) { downloads.push_back(v->voiceID()); }, [this] { ++generations; }}};
    VoiceRef cloud = std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("vorela"));
    VoiceRef otherCloud = std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-2"),
                                                                    QStringLiteral("vorela"));
    VoiceRef system = std::make_shared<const PlaybackTestVoice>(QStringLiteral("sys-1"), QStringLiteral("System"));
};

TEST_F(ReadingVoiceTest, AModeChangeMovesAReadingInFlightToTheEngineItRoutesToNow)
{
    struct Case
    {
        const char* name;
        bool systemVoice;
        AudioState state;
        bool dropped;
        int restarts;
    };
    const std::vector<Case> cases = {
        {"at rest: the audio goes, nothing restarts", false, AudioState::idle, true, 0},
        {"in flight: the reading moves", false, AudioState::playing, true, 1},
        {"the system voice has no modes", true, AudioState::playing, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoutingHost fresh;
        fresh.state = c.state;
        PlaybackRouting subject(fresh, changes);
        int bumps = 0;
        ReadingVoice part(fresh, subject, fresh.telemetry, changes, {{}, [&bumps] { ++bumps; }});
        part.setVoice(c.systemVoice ? system : cloud);
        fresh.calls.clear();
        fresh.restarts = 0;
        fresh.captured.clear();
        bumps = 0;
        part.setMode(SynthesisMode::networkStream);
        EXPECT_EQ(part.mode(), SynthesisMode::networkStream);
        EXPECT_EQ(fresh.calls.contains(QStringLiteral("dropChunkAudio")), c.dropped);
        EXPECT_EQ(bumps, c.dropped ? 1 : 0);
        EXPECT_EQ(fresh.restarts, c.restarts);
        if (c.restarts > 0) {
            ASSERT_EQ(fresh.captured.size(), 1u);
            EXPECT_EQ(fresh.captured[0], fresh.request.get()) << "the offset comes from the engine left";
        }
    }
}

TEST_F(ReadingVoiceTest, APickedVoiceIsAnnouncedDownloadedAndTheSameOneChangesNothing)
{
    voice.setVoice(cloud);
    EXPECT_EQ(voice.voice()->voiceID(), QStringLiteral("cloud-1"));
    EXPECT_TRUE(announced().contains(QStringLiteral("currentVoice")));
    EXPECT_EQ(downloads, std::vector<QString>{QStringLiteral("cloud-1")});
    EXPECT_EQ(generations, 1);

    voice.setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("vorela")));
    voice.setVoice(nullptr);
    EXPECT_TRUE(announced().isEmpty());
    EXPECT_EQ(generations, 1);
}

TEST_F(ReadingVoiceTest, AVoiceAndModeTogetherMoveAReadingInFlightOnce)
{
    voice.setVoice(cloud);
    host.state = AudioState::playing;
    host.captured.clear();
    announced();
    voice.setVoice(otherCloud, SynthesisMode::networkStream);
    EXPECT_EQ(host.restarts, 1);
    ASSERT_EQ(host.captured.size(), 1u);
    EXPECT_EQ(host.captured[0], host.request.get());
    const QStringList heard = announced();
    EXPECT_TRUE(heard.contains(QStringLiteral("currentVoice")));
    EXPECT_TRUE(heard.contains(QStringLiteral("synthesisMode")));

    voice.setVoice(otherCloud, SynthesisMode::networkStream);
    EXPECT_EQ(host.restarts, 1) << "the same voice and mode again";
}

TEST_F(ReadingVoiceTest, ARateChangeIsAnnouncedOnceAndReachesTheEngineInUse)
{
    voice.setVoice(cloud);
    Collector<float> speeds{voice.speeds()};
    announced();
    voice.setRate(1.5f);
    voice.setRate(1.5f);
    fdn::testing::runUntilIdle();
    EXPECT_FLOAT_EQ(voice.rate(), 1.5f);
    EXPECT_EQ(announced(), QStringList{QStringLiteral("currentRate")});
    ASSERT_EQ(speeds.values->size(), 1u);
    EXPECT_FLOAT_EQ(speeds.values->front(), 1.5f);
    EXPECT_EQ(voice.engineFor(voice.mode(), voice.voice()), host.request.get());
}

} // namespace
} // namespace vorela::playback::testing
