// The routing on its own, over a host that records what it is asked: the network's loss and
// return, the restore deferred to a chunk boundary, the end of a reading and the fall-backs.
#include "Playback/playback_routing_p.h"

#include "Playback/tests/audio_service_fixture.h"
#include "Playback/tests/recording_routing_host.h"

namespace vorela::playback::testing {
namespace {

class PlaybackRoutingTest : public ::testing::Test
{
protected:
    // The names announced since the last call.
    QStringList announced()
    {
        fdn::testing::runUntilIdle();
        QStringList out;
        for (const QString& name : *names)
            out.append(name);
        names.values->clear();
        return out;
    }

    RecordingRoutingHost host;
    fdn::Broadcaster<QString> changes;
    Collector<QString> names{changes.subscribe()};
    PlaybackRouting routing{host, changes};
};

TEST_F(PlaybackRoutingTest, ALostNetworkMovesAReadingInFlightToTheDevice)
{
    struct Case
    {
        const char* name;
        AudioState state;
        std::optional<TTSRoutingReason> before;
        bool moves;
        std::optional<TTSRoutingReason> after;
    };
    const std::vector<Case> cases = {
        {"playing on the cloud", AudioState::playing, std::nullopt, true, std::nullopt},
        {"idle", AudioState::idle, std::nullopt, false, std::nullopt},
        {"already on the device after a cloud failure", AudioState::playing, TTSRoutingReason::cloudFailureAutoFallback,
         false, TTSRoutingReason::offlineAutoFallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoutingHost fresh;
        fresh.state = c.state;
        PlaybackRouting subject(fresh, changes);
        if (c.before) {
            fresh.state = AudioState::playing;
            ASSERT_TRUE(subject.attemptAutoFallback(*fresh.request, EngineFailureKind::transient,
                                                    std::make_exception_ptr(std::runtime_error("down"))));
            fresh.state = c.state;
            fresh.restarts = 0;
            fresh.captured.clear();
        }
        subject.applyOfflineTransition();
        EXPECT_FALSE(subject.isNetworkConnected());
        EXPECT_EQ(subject.fallbackOverride(), c.after);
        EXPECT_EQ(subject.engineInUse(), fresh.local.get());
        EXPECT_EQ(fresh.restarts, c.moves ? 1 : 0);
        EXPECT_EQ(fresh.captured,
                  c.moves ? std::vector<AudioSynthesisEngine*>{fresh.request.get()}
                          : std::vector<AudioSynthesisEngine*>{});
    }
}

TEST_F(PlaybackRoutingTest, TheNetworksReturnRestoresTheCloudAsTheReadingAllows)
{
    struct Case
    {
        const char* name;
        AudioState state;
        bool systemVoice;
        bool pending;
        int restarts;
        int recoveries;
    };
    const std::vector<Case> cases = {
        {"playing: at the next chunk boundary", AudioState::playing, false, true, 0, 0},
        {"paused: at once, in place", AudioState::paused, false, false, 1, 0},
        {"on a system voice: the override ends", AudioState::playing, true, false, 0, 1},
        {"idle: the override ends unannounced", AudioState::idle, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoutingHost fresh;
        PlaybackRouting subject(fresh, changes);
        Collector<TTSRoutingReason> recoveries(subject.recoveries());
        // A cloud failure moved the reading to the device, then the network went.
        fresh.state = AudioState::playing;
        ASSERT_TRUE(subject.attemptAutoFallback(*fresh.request, EngineFailureKind::transient,
                                                std::make_exception_ptr(std::runtime_error("down"))));
        subject.applyOfflineTransition();
        ASSERT_EQ(subject.fallbackOverride(), TTSRoutingReason::offlineAutoFallback);
        fresh.restarts = 0;
        fresh.state = c.state;
        if (c.systemVoice)
            fresh.voice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("sys-1"), QStringLiteral("System"));
        subject.applyOnlineTransition();
        fdn::testing::runUntilIdle();
        EXPECT_TRUE(subject.isNetworkConnected());
        EXPECT_EQ(subject.pendingCloudRestore(), c.pending);
        EXPECT_EQ(fresh.restarts, c.restarts);
        EXPECT_EQ(recoveries.size(), std::size_t(c.recoveries));
        EXPECT_EQ(subject.fallbackOverride().has_value(), c.pending);
    }
}

TEST_F(PlaybackRoutingTest, ADeferredRestoreHappensAtTheBoundaryOrIsDroppedWhenTheReadingEnds)
{
    host.state = AudioState::playing;
    ASSERT_TRUE(routing.attemptAutoFallback(*host.request, EngineFailureKind::transient,
                                            std::make_exception_ptr(std::runtime_error("down"))));
    routing.applyOnlineTransition();
    ASSERT_TRUE(routing.pendingCloudRestore());
    EXPECT_EQ(routing.engineInUse(), host.local.get());
    routing.applyPendingCloudRestoreIfNeeded(true);
    EXPECT_FALSE(routing.pendingCloudRestore());
    EXPECT_EQ(routing.fallbackOverride(), std::nullopt);
    EXPECT_EQ(routing.engineInUse(), host.request.get());
    EXPECT_TRUE(host.calls.contains(QStringLiteral("dropFromCurrentChunk")));
    EXPECT_EQ(host.eventsNamed(QStringLiteral("tts.auto_fallback.triggered")), 1u);
    EXPECT_EQ(host.eventsNamed(QStringLiteral("tts.auto_fallback.recovered")), 1u);

    routing.startReading();
    ASSERT_TRUE(routing.attemptAutoFallback(*host.request, EngineFailureKind::transient,
                                            std::make_exception_ptr(std::runtime_error("down"))));
    routing.applyOnlineTransition();
    ASSERT_TRUE(routing.pendingCloudRestore());
    host.calls.clear();
    host.state = AudioState::idle;
    routing.readingEnded();
    EXPECT_FALSE(routing.pendingCloudRestore());
    EXPECT_EQ(routing.fallbackOverride(), std::nullopt);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("dropChunkAudio")});
}

TEST_F(PlaybackRoutingTest, AnUnsupportedLanguageOnTheDeviceIsNotRestoredLater)
{
    host.mode = SynthesisMode::localInference;
    host.state = AudioState::playing;
    ASSERT_TRUE(routing.attemptAutoFallback(*host.local, EngineFailureKind::languageUnsupported,
                                            std::make_exception_ptr(std::invalid_argument("fr"))));
    EXPECT_TRUE(routing.fallbackOverride().has_value());
    EXPECT_FALSE(routing.pendingCloudRestore());
    EXPECT_EQ(host.restarts, 1);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("dropRouteAudio")));
    // A new text starts on the route the user picked.
    routing.startReading();
    EXPECT_EQ(routing.fallbackOverride(), std::nullopt);
    EXPECT_EQ(routing.engineInUse(), host.local.get());
}

TEST_F(PlaybackRoutingTest, EachChangedPropertyIsAnnouncedByNameOnce)
{
    routing.setNetworkConnected(true);
    EXPECT_TRUE(announced().isEmpty());
    host.state = AudioState::playing;
    routing.applyOfflineTransition();
    const QStringList offline = announced();
    EXPECT_EQ(offline.count(QStringLiteral("isNetworkConnected")), 1);
    EXPECT_EQ(offline.count(QStringLiteral("routingState")), 1);
    routing.noteSubstitutedVoice(QStringLiteral("local-2"));
    EXPECT_EQ(announced().count(QStringLiteral("lastReportedSubstitutedVoiceID")), 1);
}

} // namespace
} // namespace vorela::playback::testing
