// The read-aloud demo's adapter over a scripted playback service and voice choices.
#include "Onboarding/Adapters/app_onboarding_reading_service.h"

#include "Playback/testing/playback_fakes.h"
#include "Playback/testing/stub_audio_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using OnboardingFlow::IntRange;
using OnboardingFlow::SpeechState;
using playback::AudioState;
using playback::VoiceRef;
using playback::testing::PlaybackTestVoice;

class ScriptedAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(); }
    fdn::AsyncStream<qint64> wordIndexPublisher() override { return wordIndexes.subscribe(); }
    VoiceRef currentVoice() const override { return voice; }
    QStringList currentWords() const override { return words; }
    std::optional<playback::WordRange> currentWordRange() const override { return wordRange; }
    void play(const QString& text, std::optional<playback::TTSPlaybackTelemetryContext>) override
    {
        played.push_back(text);
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop() override { ++stops; }
    void setVoice(VoiceRef chosen) override
    {
        voice = chosen;
        voicesSet.push_back(chosen ? chosen->id() : QString());
    }
    void setVoice(VoiceRef chosen, playback::SynthesisMode) override { setVoice(std::move(chosen)); }
    void setRate(float rate) override { rates.push_back(rate); }

    fdn::Broadcaster<AudioState> states;
    fdn::Broadcaster<qint64> wordIndexes;
    VoiceRef voice;
    QStringList words;
    std::optional<playback::WordRange> wordRange;
    std::vector<QString> played;
    std::vector<QString> voicesSet;
    std::vector<float> rates;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;
};

VoiceRef testVoice(const QString& id)
{
    return std::make_shared<PlaybackTestVoice>(id, QStringLiteral("vorela"));
}

template<typename T>
QCoro::Task<std::optional<T>> nextOf(fdn::AsyncStream<T>& stream)
{
    co_return co_await stream.next();
}

std::optional<SpeechState> shown(SpeechState state)
{
    return state;
}

class AppOnboardingReadingServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppOnboardingReadingService::Dependencies dependencies;
        dependencies.audio = audio;
        dependencies.voiceOrDefault = [](const QString& id) {
            return testVoice(id == QStringLiteral("known") ? id : QStringLiteral("store-default"));
        };
        dependencies.catalogueVoice = [this](const QString& id) {
            catalogueLookups.push_back(id);
            return catalogueHasDemoVoice ? testVoice(id) : nullptr;
        };
        dependencies.offlineVoice = [](const QString& id) { return testVoice(QStringLiteral("offline-") + id); };
        dependencies.isConnected = [this]() -> QCoro::Task<bool> { co_return connected; };
        dependencies.isBlockedByDictation = [this](const QString& source) {
            blockSources.push_back(source);
            return dictationRecording;
        };
        dependencies.currentUserObserver = [observer = users] { return observer; };
        adapter = AppOnboardingReadingService::create(std::move(dependencies));
        runUntilIdle();
    }

    void speak(const QString& text, const QString& voiceID = QString())
    {
        adapter->speak(text, voiceID);
        runUntilIdle();
    }

    std::shared_ptr<ScriptedAudioService> audio = std::make_shared<ScriptedAudioService>();
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> users =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::vector<QString> catalogueLookups;
    std::vector<QString> blockSources;
    bool catalogueHasDemoVoice = true;
    bool connected = true;
    bool dictationRecording = false;
    std::shared_ptr<AppOnboardingReadingService> adapter;
};

TEST_F(AppOnboardingReadingServiceTest, ChoosesTheVoiceBySituation)
{
    struct Case
    {
        const char* name;
        VoiceRef current;
        QString requested;
        bool connected;
        bool catalogueHasDemoVoice;
        std::vector<QString> expectedVoices;
        std::vector<QString> expectedLookups;
    };
    const std::vector<Case> cases{
        {"a current voice stays", testVoice(QStringLiteral("playing")), QStringLiteral("known"), true, true, {}, {}},
        {"the asked voice", nullptr, QStringLiteral("known"), true, true, {QStringLiteral("known")}, {}},
        {"an unknown asked voice: the store's default",
         nullptr,
         QStringLiteral("gone"),
         true,
         true,
         {QStringLiteral("store-default")},
         {}},
        {"online: the demo voice",
         nullptr,
         QString(),
         true,
         true,
         {QStringLiteral("quenlis")},
         {QStringLiteral("quenlis")}},
        {"online, demo voice missing: offline voice",
         nullptr,
         QString(),
         true,
         false,
         {QStringLiteral("offline-dovak")},
         {QStringLiteral("quenlis")}},
        {"offline: offline voice without a look-up",
         nullptr,
         QString(),
         false,
         true,
         {QStringLiteral("offline-dovak")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio->voice = c.current;
        audio->voicesSet.clear();
        catalogueLookups.clear();
        connected = c.connected;
        catalogueHasDemoVoice = c.catalogueHasDemoVoice;
        speak(QStringLiteral("Hello there"), c.requested);
        EXPECT_EQ(audio->voicesSet, c.expectedVoices);
        EXPECT_EQ(catalogueLookups, c.expectedLookups);
    }
    EXPECT_EQ(audio->played.size(), cases.size());
}

TEST_F(AppOnboardingReadingServiceTest, SpeaksAtTheUsersSpeedUnlessADictationRecords)
{
    runTask(users->interactor->playback()->speedRate->set(1.6F));
    speak(QStringLiteral("First"));
    EXPECT_EQ(audio->rates, std::vector<float>{1.6F});
    EXPECT_EQ(audio->played, std::vector<QString>{QStringLiteral("First")});
    EXPECT_EQ(blockSources, std::vector<QString>{QStringLiteral("onboarding.reading.speak")});

    dictationRecording = true;
    speak(QStringLiteral("Second"));
    EXPECT_EQ(audio->played.size(), 1U) << "refused while a dictation records";
    EXPECT_EQ(audio->rates.size(), 1U);
}

TEST_F(AppOnboardingReadingServiceTest, PublishesStatesWithTheLatestWordToTheOneSubscriber)
{
    fdn::AsyncStream<SpeechState> first = adapter->speechStates();
    EXPECT_EQ(runTask(nextOf(first)), shown({SpeechState::Idle{}})) << "idle before anything is spoken";

    audio->words = {QStringLiteral("Hello"), QStringLiteral("there")};
    audio->wordRange = playback::WordRange{6, 5};
    audio->states.send(AudioState::buffering);
    EXPECT_EQ(runTask(nextOf(first)), shown({SpeechState::Playing{}}));
    audio->wordIndexes.send(1);
    EXPECT_EQ(runTask(nextOf(first)),
              shown({SpeechState::Playing{IntRange{6, 5}, std::nullopt, 1, QStringLiteral("there")}}));
    audio->wordIndexes.send(7);
    EXPECT_EQ(runTask(nextOf(first)), shown({SpeechState::Playing{IntRange{6, 5}, std::nullopt, 7, std::nullopt}}))
        << "an index past the words: no word, index and range kept";

    audio->states.send(AudioState::paused);
    EXPECT_EQ(runTask(nextOf(first)), shown({SpeechState::Paused{}}));

    fdn::AsyncStream<SpeechState> second = adapter->speechStates();
    runUntilIdle();
    EXPECT_EQ(runTask(nextOf(first)), std::nullopt) << "a new subscriber ends the first";
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Paused{}}));
    first = {};
    runUntilIdle();

    audio->wordIndexes.send(0);
    runUntilIdle();
    audio->states.send(AudioState::playing);
    EXPECT_EQ(runTask(nextOf(second)),
              shown({SpeechState::Playing{IntRange{6, 5}, std::nullopt, 0, QStringLiteral("Hello")}}))
        << "a word moved while paused shows on resuming, to the subscriber still attached";
    audio->states.send(AudioState::idle);
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Finished{}})) << "the reading that played is over";
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Idle{}}));
    audio->states.send(AudioState::playing);
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Playing{}})) << "idle forgets the word";
    audio->states.send(AudioState::paused);
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Paused{}}));
    audio->states.send(AudioState::idle);
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Finished{}})) << "stopped while paused";
    EXPECT_EQ(runTask(nextOf(second)), shown({SpeechState::Idle{}}));

    fdn::AsyncStream<SpeechState> third = adapter->speechStates();
    runUntilIdle();
    EXPECT_EQ(runTask(nextOf(third)), shown({SpeechState::Idle{}})) << "a new subscriber meets no finished";
}

TEST_F(AppOnboardingReadingServiceTest, PassesTheControlsOnAndPreloadsNothing)
{
    adapter->pause();
    adapter->resume();
    adapter->stop();
    runUntilIdle();
    EXPECT_EQ(audio->pauses, 1);
    EXPECT_EQ(audio->resumes, 1);
    EXPECT_EQ(audio->stops, 1);
    runTask(adapter->preload({{QStringLiteral("Next screen"), QStringLiteral("known")}}));
    runUntilIdle();
    EXPECT_TRUE(audio->played.empty());
    EXPECT_TRUE(audio->voicesSet.empty());
}

} // namespace
} // namespace vorela
