#include "ReadAloud/Panels/audio_service_panels_source.h"

#include "Playback/testing/playback_fakes.h"
#include "Playback/testing/stub_audio_service.h"

#include "Foundation/stream.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using playback::AudioState;
using namespace std::chrono_literals;

// The playback service's public face: each change is sent on its stream, as the service does.
class ScriptedAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(stateValue); }
    fdn::AsyncStream<float> speedPublisher() override { return speeds.subscribe(); }
    fdn::AsyncStream<QString> voiceIdPublisher() override { return voiceIds.subscribe(); }
    fdn::AsyncStream<qint64> wordIndexPublisher() override { return words.subscribe(); }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override { return offsets.subscribe(); }
    AudioState state() const override { return stateValue; }
    speech::VoiceRef currentVoice() const override { return voice; }
    float currentRate() const override { return rate; }
    QString formattedPlaybackTime() const override { return elapsed; }
    std::optional<QString> currentFullText() const override { return text; }
    std::optional<playback::WordRange> currentWordRange() const override { return word; }
    void skipToNextSentence() override { ++nextSentences; }

    void changeState(AudioState next)
    {
        stateValue = next;
        states.send(next);
        fdn::testing::runUntilIdle();
    }
    void speakWord(qint64 index, playback::WordRange range)
    {
        word = range;
        words.send(index);
        fdn::testing::runUntilIdle();
    }

    AudioState stateValue = AudioState::idle;
    speech::VoiceRef voice;
    float rate = 1.0f;
    QString elapsed = QStringLiteral("0:00");
    std::optional<QString> text;
    std::optional<playback::WordRange> word;
    int nextSentences = 0;
    fdn::Broadcaster<AudioState> states;
    fdn::Broadcaster<float> speeds;
    fdn::Broadcaster<QString> voiceIds;
    fdn::Broadcaster<qint64> words;
    fdn::Broadcaster<qint64> offsets;
};

class AudioServicePanelsSourceTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<ScriptedAudioService> audio = std::make_shared<ScriptedAudioService>();
};

TEST_F(AudioServicePanelsSourceTest, ThePlayerFollowsTheServiceAndTicksTheTimeOnlyWhilePlaying)
{
    AudioServiceMiniPlayerPlayback player(audio, clock);
    fdn::testing::runUntilIdle();
    QSignalSpy states(&player, &MiniPlayerPlayback::stateChanged);
    QSignalSpy times(&player, &MiniPlayerPlayback::elapsedTimeChanged);
    QSignalSpy voices(&player, &MiniPlayerPlayback::currentVoiceChanged);

    audio->changeState(AudioState::playing);
    EXPECT_EQ(player.state(), MiniPlayerAudioState::playing);
    EXPECT_EQ(states.count(), 1);
    times.clear();
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(times.count(), 4);

    audio->changeState(AudioState::paused);
    times.clear();
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(times.count(), 0);

    audio->voice = std::make_shared<playback::testing::PlaybackTestVoice>(QStringLiteral("ava"),
                                                                          QStringLiteral("cloud"));
    audio->voiceIds.send(QStringLiteral("ava"));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(voices.count(), 1);
    EXPECT_EQ(player.currentVoiceId(), QStringLiteral("ava"));
    player.skipToNextSentence();
    EXPECT_EQ(audio->nextSentences, 1);
}

TEST_F(AudioServicePanelsSourceTest, AReadingSoundsFromItsFirstSpokenWordUntilItEnds)
{
    AudioServiceMiniPlayerPlayback player(audio, clock);
    fdn::testing::runUntilIdle();
    QSignalSpy sounds(&player, &MiniPlayerPlayback::soundStarted);

    audio->changeState(AudioState::playing);
    EXPECT_FALSE(player.hasSoundStarted());
    audio->offsets.send(0);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(player.hasSoundStarted());
    audio->offsets.send(4);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(sounds.count(), 1);

    // The next reading waits for its own first word.
    audio->changeState(AudioState::idle);
    EXPECT_FALSE(player.hasSoundStarted());
    audio->changeState(AudioState::buffering);
    EXPECT_FALSE(player.hasSoundStarted());
    audio->offsets.send(0);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(player.hasSoundStarted());
    EXPECT_EQ(sounds.count(), 2);
}

TEST_F(AudioServicePanelsSourceTest, TheSubtitlesHearOfANewTextAndEachWord)
{
    AudioServiceSubtitlesSource source(audio);
    fdn::testing::runUntilIdle();
    QSignalSpy texts(&source, &SubtitlesPlaybackSource::currentFullTextChanged);
    QSignalSpy ranges(&source, &SubtitlesPlaybackSource::currentWordRangeChanged);

    audio->text = QStringLiteral("Hello there");
    audio->changeState(AudioState::buffering);
    EXPECT_EQ(texts.count(), 1);
    audio->speakWord(0, {0, 5});
    audio->speakWord(1, {6, 5});
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(ranges.count(), 2);
    EXPECT_EQ(source.currentWordRange(), (TextRange{6, 5}));
}

} // namespace
} // namespace vorela::readaloud
