#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "fake_synthesis_source.h"

#include "Foundation/testing/run.h"
#include "Platform/AudioOutput/fake_audio_output.h"

#include <gtest/gtest.h>

#include <variant>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using testing::FakeSynthesisSource;
using testing::systemVoice;

// What the engine told its delegate, in order, as text ("offset 12", "state playing", "finish").
class RecordingDelegate final : public AudioSynthesisEngineDelegate
{
public:
    void engineDidUpdateCharacterOffset(AudioSynthesisEngine&, qint64 offset) override
    {
        events.push_back("offset " + std::to_string(offset));
    }
    void engineDidChangeState(AudioSynthesisEngine& engine, EngineState state) override
    {
        static const char* names[] = {"idle", "playing", "paused", "buffering"};
        events.push_back(std::string("state ") + names[int(state)]);
        EXPECT_EQ(engine.engineState(), state);
    }
    void engineDidFinishPlayback(AudioSynthesisEngine&) override { events.push_back("finish"); }
    void engineDidCancel(AudioSynthesisEngine&) override { events.push_back("cancel"); }
    void engineDidFailWithError(AudioSynthesisEngine&, std::exception_ptr error) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const SystemVoiceError& e) {
            events.push_back(e.kind() == SystemVoiceError::Kind::outputFailed ? "error output" : "error synthesis");
        } catch (...) {
            events.push_back("error other");
        }
    }

    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

constexpr int kRate = 22050;

// Played time of `samples` at the engine's rate.
std::chrono::microseconds at(qint64 samples)
{
    return std::chrono::microseconds(samples * 1'000'000 / kRate + 1);
}

VoiceRef voice(const char* id, const char* provider, const char* locale)
{
    return std::make_shared<SimpleVoice>(QString::fromUtf8(id), QString::fromUtf8(provider),
                                         vms::Locale(QString::fromUtf8(locale)));
}

class SystemVoiceEngineTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        source->installed = {
            systemVoice(QStringLiteral("gmw/en"), {QStringLiteral("en-gb"), QStringLiteral("en")}, {2, 2}),
            systemVoice(QStringLiteral("gmw/en-US"), {QStringLiteral("en-us"), QStringLiteral("en")}, {2, 3}),
            systemVoice(QStringLiteral("roa/fr"), {QStringLiteral("fr-fr"), QStringLiteral("fr")}, {5, 5}),
            systemVoice(QStringLiteral("gmw/de"), {QStringLiteral("de")}, {5}),
        };
        SystemVoiceEngineEnvironment environment;
        environment.source = source;
        environment.output = [this]() -> std::shared_ptr<Platform::AudioOutput> {
            ++outputsAsked;
            if (outputFails)
                throw Platform::AudioOutputError(Platform::AudioOutputError::Kind::NoServer, "no server");
            return output;
        };
        environment.detectLanguage = [this](const QString&) { return detected; };
        environment.clock = &clock;
        engine = std::make_unique<SystemVoiceEngine>(std::move(environment));
        engine->setDelegate(delegate);
    }

    void TearDown() override
    {
        engine.reset();
        fdn::testing::runUntilIdle(clock);
    }

    Platform::FakeAudioStream& stream() { return *output->streams.back(); }

    // Lets playback reach `samples` of the current stream and the engine look.
    void playTo(qint64 samples)
    {
        stream().setPlayedTime(at(samples));
        // A timer just set is a task that has yet to start sleeping.
        fdn::testing::runUntilIdle(clock);
        clock.advance(60ms);
        fdn::testing::runUntilIdle(clock);
    }

    // Plays "Hello brave new world" from offset 100: words at samples 0, 1000, 2000, 3000.
    void playFourWords(float speed = 1.0f)
    {
        engine->speak(text, voice("espeak-ng:gmw/en-US", "system", "en_US"), speed, 100);
        fdn::testing::runUntilIdle(clock);
        source->last().piece(2500, {{0, 0}, {1000, 6}, {2000, 12}});
        source->last().piece(2000, {{3000, 16}});
        fdn::testing::runUntilIdle(clock);
    }

    const QString text = QStringLiteral("Hello brave new world");
    std::shared_ptr<FakeSynthesisSource> source = std::make_shared<FakeSynthesisSource>();
    std::shared_ptr<Platform::FakeAudioOutput> output = std::make_shared<Platform::FakeAudioOutput>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::optional<QString> detected;
    bool outputFails = false;
    int outputsAsked = 0;
    std::unique_ptr<SystemVoiceEngine> engine;
};

TEST_F(SystemVoiceEngineTest, SpeedBecomesAnUtteranceRateAndWordsPerMinute)
{
    struct Case
    {
        float speed;
        float rate;
        int wpm;
    };
    const Case cases[] = {
        {1.0f, 0.4796f, 168},
        {0.0f, 0.31f, 109},
        {10.0f, SystemSpeechSynthesizer::maximumUtteranceRate, 450},
        {-5.0f, SystemSpeechSynthesizer::minimumUtteranceRate, 80},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(SystemVoiceEngine::utteranceRate(c.speed), c.rate) << c.speed;
        engine->speak(text, nullptr, c.speed, 0);
        EXPECT_EQ(source->last().request.wordsPerMinute, c.wpm) << c.speed;
    }
    EXPECT_EQ(SystemSpeechSynthesizer::wordsPerMinute(0.5f), 175);
}

TEST_F(SystemVoiceEngineTest, ReportsEachWordWhenPlaybackReachesItThenTheEnd)
{
    playFourWords();
    EXPECT_EQ(delegate->take(), Events{"state playing"});
    EXPECT_EQ(source->last().request.text, text);
    EXPECT_EQ(source->last().request.voiceIdentifier, QStringLiteral("espeak-ng:gmw/en-US"));
    ASSERT_EQ(output->streams.size(), 1u);
    EXPECT_EQ(stream().format().sampleRate, kRate);
    EXPECT_EQ(stream().format().channels, 1);
    EXPECT_EQ(stream().written().size(), 4500);

    // Nothing is announced before playback has begun, even the word at the first sample.
    clock.advance(60ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), Events{});
    playTo(10);
    EXPECT_EQ(delegate->take(), Events{"offset 100"});
    playTo(1999);
    EXPECT_EQ(delegate->take(), Events{"offset 106"});
    playTo(2000);
    EXPECT_EQ(delegate->take(), Events{"offset 112"});
    EXPECT_FALSE(stream().drainRequested());

    source->last().finish();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(stream().drainRequested());
    // The end of playback brings the words the last look missed before the end itself.
    stream().finish(Platform::AudioStreamState::Drained);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"offset 116", "state idle", "finish"}));
    EXPECT_EQ(engine->engineState(), EngineState::idle);
}

TEST_F(SystemVoiceEngineTest, TheWordTimerWakesWithoutOtherEvents)
{
    playFourWords();
    delegate->take();
    stream().setPlayedTime(at(2100));
    // The engine's own timer (at most 50 ms apart) notices playback moving on.
    clock.advance(50ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"offset 100", "offset 106", "offset 112"}));
}

TEST_F(SystemVoiceEngineTest, StopReportsNoCancellationButAForeignOneIsReported)
{
    playFourWords();
    delegate->take();
    engine->stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), Events{"state idle"});
    EXPECT_TRUE(source->jobs.back()->cancelled);
    // A late piece of the stopped utterance changes nothing.
    source->last().piece(100, {{4000, 1}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), Events{});

    playFourWords();
    delegate->take();
    stream().finish(Platform::AudioStreamState::Stopped);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"state idle", "cancel"}));
}

TEST_F(SystemVoiceEngineTest, PauseSilencesTheStreamAtOnceAndResumePlaysFromThePausedWord)
{
    playFourWords();
    playTo(1500);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "offset 100", "offset 106"}));
    engine->pause();
    EXPECT_EQ(delegate->take(), Events{"state paused"});
    // Corked and flushed in the same step: nothing more of "brave" is heard.
    EXPECT_TRUE(stream().paused());
    EXPECT_EQ(stream().flushCount(), 1);
    EXPECT_EQ(stream().written().size(), 1500);
    playTo(2500);
    EXPECT_EQ(delegate->take(), Events{});
    engine->pause(); // already paused
    EXPECT_EQ(delegate->take(), Events{});

    source->last().finish();
    engine->resume();
    EXPECT_EQ(delegate->take(), Events{"state playing"});
    ASSERT_EQ(output->streams.size(), 2u);
    // From the start of "brave", the word the pause cut, reported once.
    EXPECT_EQ(stream().written().size(), 3500);
    EXPECT_TRUE(stream().drainRequested());
    playTo(5);
    EXPECT_EQ(delegate->take(), Events{});
    playTo(1000);
    EXPECT_EQ(delegate->take(), Events{"offset 112"});
    stream().finish(Platform::AudioStreamState::Drained);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"offset 116", "state idle", "finish"}));
}

TEST_F(SystemVoiceEngineTest, APauseBeforeAnyWordIsHeardResumesFromTheStreamsStart)
{
    playFourWords();
    delegate->take();
    engine->pause();
    // The flushed stream's own end is no end of the speech.
    stream().finish(Platform::AudioStreamState::Drained);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), Events{"state paused"});
    engine->resume();
    ASSERT_EQ(output->streams.size(), 2u);
    EXPECT_EQ(stream().written().size(), 4500);
    playTo(1500);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "offset 100", "offset 106"}));
}

TEST_F(SystemVoiceEngineTest, ARateChangeRestartsAtTheNextWordWithTheNewSpeed)
{
    playFourWords(1.0f);
    playTo(500);
    delegate->take();
    EXPECT_TRUE(engine->setRate(2.0f));
    EXPECT_EQ(source->jobs.size(), 1u);
    playTo(1000);
    // The word is not reported by the old utterance: speech restarts there.
    EXPECT_EQ(delegate->take(), (Events{"state idle", "state playing"}));
    ASSERT_EQ(source->jobs.size(), 2u);
    EXPECT_TRUE(source->jobs[0]->cancelled);
    EXPECT_EQ(source->last().request.text, QStringLiteral("brave new world"));
    EXPECT_EQ(source->last().request.wordsPerMinute,
              SystemSpeechSynthesizer::wordsPerMinute(SystemVoiceEngine::utteranceRate(2.0f)));
    source->last().piece(1000, {{0, 0}, {500, 6}});
    playTo(1);
    EXPECT_EQ(delegate->take(), Events{"offset 106"});
    playTo(600);
    EXPECT_EQ(delegate->take(), Events{"offset 112"});
}

TEST_F(SystemVoiceEngineTest, AVoiceChangeWhilePausedSpeaksFromThePausedWordOnResume)
{
    playFourWords();
    playTo(1500);
    engine->pause();
    EXPECT_TRUE(engine->setVoice(voice("espeak-ng:roa/fr", "system", "fr_FR")));
    EXPECT_EQ(source->jobs.size(), 1u);
    delegate->take();
    engine->resume();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"state idle", "state playing"}));
    ASSERT_EQ(source->jobs.size(), 2u);
    EXPECT_EQ(source->last().request.voiceIdentifier, QStringLiteral("espeak-ng:roa/fr"));
    EXPECT_EQ(source->last().request.text, QStringLiteral("brave new world"));
}

TEST_F(SystemVoiceEngineTest, SeekRestartsInsideTheCurrentTextOrFinishes)
{
    // Without a text there is nothing to seek in.
    engine->seek(3);
    EXPECT_EQ(delegate->take(), Events{"finish"});

    playFourWords();
    delegate->take();
    engine->seek(100 + 21);
    EXPECT_EQ(delegate->take(), Events{"finish"});
    EXPECT_EQ(engine->engineState(), EngineState::playing);
    EXPECT_EQ(source->jobs.size(), 1u);

    engine->seek(112);
    EXPECT_EQ(source->last().request.text, QStringLiteral("new world"));
    // Before the start: from the first character of the current text, offsets from its start.
    engine->seek(5);
    EXPECT_EQ(source->last().request.text, QStringLiteral("new world"));
    source->last().piece(100, {{0, 0}, {50, 4}});
    playTo(60);
    EXPECT_EQ(delegate->take(),
              (Events{"state idle", "state playing", "state idle", "state playing", "offset 112", "offset 116"}));
}

TEST_F(SystemVoiceEngineTest, ChoosesTheSystemVoiceForTheVoiceAndTheText)
{
    struct Case
    {
        const char* id;
        const char* provider;
        const char* locale;
        std::optional<QString> detected;
        std::optional<QString> expected;
    };
    const auto id = [](const char* identifier) {
        return std::optional<QString>(systemVoicePrefix() + QString::fromUtf8(identifier));
    };
    const std::optional<QString> none;
    const Case cases[] = {
        // An installed system voice is used as it is, whatever the text, in any letter case.
        {"espeak-ng:gmw/de", "System", "fr_FR", QStringLiteral("en"), id("gmw/de")},
        // A system voice that is not installed: its locale.
        {"espeak-ng:gone", "system", "fr_FR", QStringLiteral("de"), id("roa/fr")},
        // Another voice: the text's language, else its locale.
        {"acme-ann", "vorela", "fr_FR", QStringLiteral("de"), id("gmw/de")},
        {"acme-ann", "vorela", "en_US", none, id("gmw/en-US")},
        // A locale no voice names exactly goes by its language's first two letters.
        {"acme-ann", "vorela", "fr_CA", none, id("roa/fr")},
        {"acme-ann", "vorela", "de_AT", none, id("gmw/de")},
        // No match at all: the synthesizer's default.
        {"acme-ann", "vorela", "xx_YY", none, none},
        {"espeak-ng:gone", "system", "", none, none},
    };
    for (const Case& c : cases) {
        detected = c.detected;
        EXPECT_EQ(engine->systemVoiceFor(voice(c.id, c.provider, c.locale), text), c.expected)
            << c.id << " " << c.locale;
    }
    detected.reset();
    EXPECT_EQ(engine->systemVoiceFor(nullptr, text), none);
}

TEST_F(SystemVoiceEngineTest, ABareLanguageTakesTheUsersRegionFirstThenTheSynthesizersPreference)
{
    const QLocale previous;
    const VoiceRef service = voice("acme-ann", "vorela", "en_US");
    const std::pair<QLocale, std::optional<QString>> cases[] = {
        {QLocale(QStringLiteral("en_US")), systemVoicePrefix() + QStringLiteral("gmw/en-US")},
        {QLocale(QStringLiteral("en_IE")), systemVoicePrefix() + QStringLiteral("gmw/en")},
        {QLocale(QStringLiteral("fr_FR")), systemVoicePrefix() + QStringLiteral("gmw/en")},
    };
    detected = QStringLiteral("en");
    for (const auto& [userLocale, expected] : cases) {
        QLocale::setDefault(userLocale);
        EXPECT_EQ(engine->systemVoiceFor(service, text), expected) << userLocale.name().toStdString();
    }
    QLocale::setDefault(previous);
}

TEST_F(SystemVoiceEngineTest, FailuresOfTheOutputAndTheSynthesisReachTheDelegate)
{
    outputFails = true;
    engine->speak(text, nullptr, 1.0f, 0);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "state idle", "error output"}));
    EXPECT_TRUE(source->last().cancelled);

    // The output is asked for again on the next utterance.
    outputFails = false;
    engine->speak(text, nullptr, 1.0f, 0);
    source->last().fail();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "state idle", "error synthesis"}));
    EXPECT_EQ(outputsAsked, 2);

    engine->speak(text, nullptr, 1.0f, 0);
    stream().finish(Platform::AudioStreamState::Failed);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "state idle", "error output"}));
}

TEST_F(SystemVoiceEngineTest, AnEngineGoneWithSpeechUnderWayReportsNothing)
{
    playFourWords();
    stream().setPlayedTime(at(3000));
    delegate->take();
    engine.reset();
    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), Events{});
    EXPECT_TRUE(source->last().cancelled);
}

} // namespace
} // namespace vorela::speech

namespace vorela::speech {
namespace {

// A prepared text is synthesized into a silent stream and reports nothing; speaking the same text
// with the same voice and speed plays that stream, anything else starts afresh, and a drop ends it.
TEST_F(SystemVoiceEngineTest, APreparedTextIsHeldSilentUntilSpokenAndOnlyThenReported)
{
    const VoiceRef american = voice("espeak-ng:gmw/en-US", "system", "en_US");
    engine->prepare(text, american, 1.0f);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(source->jobs.size(), 1u);
    ASSERT_EQ(output->streams.size(), 1u);
    source->last().piece(2500, {{0, 0}, {1000, 6}});
    source->last().finish();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(stream().paused());
    EXPECT_EQ(stream().written().size(), 2500);
    EXPECT_FALSE(stream().drainRequested());
    EXPECT_EQ(delegate->take(), Events{});
    EXPECT_EQ(engine->engineState(), EngineState::idle);

    engine->speak(text, american, 1.0f, 0);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(source->jobs.size(), 1u) << "synthesized again";
    EXPECT_EQ(output->streams.size(), 1u);
    EXPECT_FALSE(stream().paused());
    EXPECT_TRUE(stream().drainRequested());
    playTo(10);
    EXPECT_EQ(delegate->take(), (Events{"state playing", "offset 0"}));

    struct Case
    {
        const char* name;
        QString text;
        float speed;
    };
    const std::vector<Case> others{{"another text", QStringLiteral("Another text"), 1.0f},
                                   {"another speed", text, 1.5f}};
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        engine->stop();
        engine->prepare(text, american, 1.0f);
        fdn::testing::runUntilIdle(clock);
        const std::shared_ptr<FakeSynthesisSource::Job> prepared = source->jobs.back();
        engine->speak(c.text, american, c.speed, 0);
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(prepared->cancelled);
        EXPECT_NE(source->jobs.back(), prepared);
        EXPECT_EQ(source->last().request.text, c.text);
    }

    engine->stop();
    delegate->take();
    engine->prepare(text, american, 1.0f);
    fdn::testing::runUntilIdle(clock);
    engine->dropPrepared();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(source->last().cancelled);
    EXPECT_EQ(delegate->take(), Events{});
}

} // namespace
} // namespace vorela::speech
