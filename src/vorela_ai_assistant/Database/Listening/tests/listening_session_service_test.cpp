#include "Database/Listening/tests/listening_test_support.h"

namespace vorela::tests {
namespace {

using namespace std::chrono_literals;

const QString kText = QStringLiteral("One two three four five six seven eight nine ten"); // 48 UTF-16 units

class ListeningSessionServiceTest : public fdn::testing::FakeClockTest
{
public:
    void SetUp() override
    {
        audio->voiceValue = voice(QStringLiteral("ava"));
        service = makeService();
        runUntilIdle(clock);
    }
    void TearDown() override
    {
        // Cancelled subscriptions and a pending speed settle end on the next pass, while the clock lives.
        service.reset();
        runUntilIdle(clock);
    }
    std::shared_ptr<ListeningSessionService> makeService()
    {
        ListeningSessionService::Setup setup;
        setup.audio = audio;
        setup.tracker = tracker;
        setup.currentUserId = [this] { return signedIn; };
        setup.shutdown = &shutdown;
        setup.clock = &clock;
        return ListeningSessionService::create(std::move(setup));
    }
    // Starts reading kText and plays for `seconds` up to `offset`.
    void readUntil(qint64 offset, std::chrono::seconds seconds)
    {
        service->startSession(kText, QStringLiteral("TextEdit"), std::nullopt);
        audio->changeState(AudioState::playing);
        clock.advance(seconds);
        audio->speak(offset);
    }
    void quit() { fdn::testing::runTask(shutdown.run(), clock); }

    std::optional<QString> signedIn;
    RecordedEvents recorded;
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>();
    std::shared_ptr<ListeningEventTracker> tracker = std::make_shared<ListeningEventTracker>(
        recorded.service, [this] { return signedIn; });
    fdn::ShutdownSequence shutdown;
    std::shared_ptr<ListeningSessionService> service;
};

TEST_F(ListeningSessionServiceTest, NewTextEndsTheOpenSessionAsStopBeforeTheNextStarts)
{
    readUntil(14, 2s);
    const QString first = service->sessionId()->toString(QUuid::WithoutBraces).toUpper();
    recorded.clear();

    service->startSession(QStringLiteral("Another text"), QStringLiteral("screenshot"), std::nullopt);

    ASSERT_EQ(recorded.names(),
              (QStringList{QStringLiteral("Text Listened"), QStringLiteral("Listening Finished"),
                           QStringLiteral("Listening Started")}));
    const auto events = recorded.events();
    EXPECT_EQ(events[0]["end_reason"], QStringLiteral("listening_finished"));
    EXPECT_EQ(events[0]["characters"], QStringLiteral("14"));
    EXPECT_EQ(events[0]["words"], QStringLiteral("3")); // "One two three "
    EXPECT_EQ(events[0]["duration_ms"], QStringLiteral("2000"));
    EXPECT_EQ(events[0]["progress_fraction"], QStringLiteral("0.2917"));
    EXPECT_EQ(events[0]["session_id"], first);
    EXPECT_EQ(events[1]["end_reason"], QStringLiteral("stop"));
    EXPECT_EQ(events[1]["completed_ratio"], QStringLiteral("0.2917"));
    EXPECT_EQ(events[1]["session_id"], first);
    EXPECT_NE(events[2]["session_id"], first);
    EXPECT_EQ(events[2]["content_hostname"], QStringLiteral("screenshot"));
}

TEST_F(ListeningSessionServiceTest, PauseEndsTheSessionAndResumeOpensANewOneAtTheResumeOffset)
{
    readUntil(20, 3s);
    const auto first = service->sessionId();

    audio->changeState(AudioState::paused);
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["end_reason"], QStringLiteral("pause"));
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["duration_ms"], QStringLiteral("3000"));
    EXPECT_FALSE(service->sessionId());
    EXPECT_EQ(service->sessionText(), kText);

    clock.advance(10s); // paused time is not listening time
    recorded.clear();
    audio->changeState(AudioState::playing);
    ASSERT_TRUE(service->sessionId());
    EXPECT_NE(service->sessionId(), first);
    EXPECT_EQ(recorded.names(), QStringList{QStringLiteral("Listening Started")});

    clock.advance(2s);
    audio->speak(30);
    audio->changeState(AudioState::idle);
    const auto finished = recorded.last(QStringLiteral("Listening Finished"));
    EXPECT_EQ(finished["characters"], QStringLiteral("10"));
    EXPECT_EQ(finished["words"], QStringLiteral("3")); // "ive six se", counted from offset 20
    EXPECT_EQ(finished["duration_ms"], QStringLiteral("2000"));
    EXPECT_EQ(finished["completed_ratio"], QStringLiteral("0.3571")); // 10 / 28
    EXPECT_EQ(finished["end_reason"], QStringLiteral("completed"));
    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["progress_fraction"], QStringLiteral("0.6250")); // 30 / 48
}

TEST_F(ListeningSessionServiceTest, EndReasons)
{
    struct Case
    {
        const char* name;
        std::function<void(ListeningSessionServiceTest&)> end;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"natural end", [](auto& t) { t.audio->changeState(AudioState::idle); }, "completed"},
        {"user stop then idle",
         [](auto& t) {
        t.service->markStoppedByUser();
        t.audio->changeState(AudioState::idle);
         },
         "stop"},
        {"user stop then cancellation",
         [](auto& t) {
        t.service->markStoppedByUser();
        t.audio->cancel();
         },
         "stop"},
        {"cancellation", [](auto& t) { t.audio->cancel(); }, "error"}, {"quit", [](auto& t) { t.quit(); }, "exit"},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio->changeState(AudioState::idle);
        service = makeService();
        runUntilIdle(clock);
        recorded.clear();
        readUntil(10, 1s);

        c.end(*this);

        ASSERT_EQ(recorded.names().count(QStringLiteral("Listening Finished")), 1);
        EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["end_reason"], QString::fromLatin1(c.reason));
        EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["duration_ms"], QStringLiteral("1000"));
        EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["characters"], QStringLiteral("10"));
        EXPECT_FALSE(service->sessionId());
    }
}

TEST_F(ListeningSessionServiceTest, QuitWithoutAnOpenSessionSendsNothing)
{
    quit();
    EXPECT_TRUE(recorded.names().isEmpty());
}

TEST_F(ListeningSessionServiceTest, BufferingKeepsTheClockRunning)
{
    readUntil(5, 2s);
    audio->changeState(AudioState::buffering);
    clock.advance(3s);
    audio->changeState(AudioState::playing);
    clock.advance(1s);
    audio->speak(9);
    audio->changeState(AudioState::idle);

    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["duration_ms"], QStringLiteral("6000"));
}

TEST_F(ListeningSessionServiceTest, StopAfterPauseSendsNothingAndPlayingAgainReusesTheKeptText)
{
    readUntil(10, 1s);
    audio->changeState(AudioState::paused);
    recorded.clear();

    service->markStoppedByUser();
    audio->changeState(AudioState::idle);
    audio->cancel();
    EXPECT_TRUE(recorded.names().isEmpty());
    EXPECT_EQ(service->sessionText(), kText);

    audio->offset = 10;
    audio->changeState(AudioState::playing);
    EXPECT_EQ(recorded.names(), QStringList{QStringLiteral("Listening Started")});
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Started"))["content_name"],
              ListeningEventTracker::contentFingerprint(kText));
}

TEST_F(ListeningSessionServiceTest, VoiceChanges)
{
    readUntil(8, 2s);
    recorded.clear();

    audio->changeVoice(std::make_shared<TestVoice>(QStringLiteral("ava"), QStringLiteral("Ava 2"),
                                                   QStringLiteral("other"), QStringLiteral("fr-FR")));
    EXPECT_TRUE(recorded.names().isEmpty()) << "same slug";

    audio->changeVoice(voice(QStringLiteral("leo")));
    ASSERT_EQ(recorded.names(), (QStringList{QStringLiteral("Text Listened"), QStringLiteral("Voice Selected")}));
    const auto segment = recorded.last(QStringLiteral("Text Listened"));
    EXPECT_EQ(segment["end_reason"], QStringLiteral("voice_selected"));
    EXPECT_EQ(segment["voice_slug"], QStringLiteral("ava"));
    EXPECT_EQ(segment["duration_ms"], QStringLiteral("2000"));
    const auto selected = recorded.last(QStringLiteral("Voice Selected"));
    EXPECT_EQ(selected["previous_voice_slug"], QStringLiteral("ava"));
    EXPECT_EQ(selected["new_voice_slug"], QStringLiteral("leo"));
    EXPECT_EQ(selected["session_id"], service->sessionId()->toString(QUuid::WithoutBraces).toUpper());

    // The clock runs on into the new segment, which carries the new voice.
    clock.advance(1s);
    audio->speak(20);
    audio->changeState(AudioState::idle);
    const auto next = recorded.last(QStringLiteral("Text Listened"));
    EXPECT_EQ(next["voice_slug"], QStringLiteral("leo"));
    EXPECT_EQ(next["characters"], QStringLiteral("12"));
    EXPECT_EQ(next["duration_ms"], QStringLiteral("1000"));
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["duration_ms"], QStringLiteral("3000"));
}

TEST_F(ListeningSessionServiceTest, FirstRealVoiceIsNotReported)
{
    audio->voiceValue = nullptr;
    service = makeService();
    runUntilIdle(clock);
    recorded.clear();

    audio->changeVoice(voice(QStringLiteral("ava")));
    EXPECT_TRUE(recorded.names().isEmpty());
    audio->changeVoice(voice(QStringLiteral("leo")));
    EXPECT_EQ(recorded.names(), QStringList{QStringLiteral("Voice Selected")});
    EXPECT_EQ(recorded.last(QStringLiteral("Voice Selected"))["session_id"], QStringLiteral("undefined"));
}

TEST_F(ListeningSessionServiceTest, SpeedChangesSettleAfterOneQuietSecond)
{
    readUntil(8, 1s);
    recorded.clear();

    audio->changeRate(1.0000005f);
    clock.advance(1s);
    EXPECT_TRUE(recorded.names().isEmpty()) << "within 1e-6";

    audio->changeRate(1.25f);
    clock.advance(500ms);
    audio->changeRate(1.5f);
    clock.advance(900ms);
    EXPECT_TRUE(recorded.names().isEmpty()) << "still moving";
    clock.advance(100ms);

    ASSERT_EQ(recorded.names(), (QStringList{QStringLiteral("Text Listened"), QStringLiteral("Speed Selected")}));
    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["end_reason"], QStringLiteral("speed_selected"));
    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["speed_factor"], QStringLiteral("1.0"));
    const auto selected = recorded.last(QStringLiteral("Speed Selected"));
    EXPECT_EQ(selected["previous_speed_factor"], QStringLiteral("1.0"));
    EXPECT_EQ(selected["new_speed_factor"], QStringLiteral("1.5"));

    // Outside a session the choice is still reported.
    audio->changeState(AudioState::idle);
    recorded.clear();
    audio->changeRate(2.0f);
    clock.advance(1s);
    ASSERT_EQ(recorded.names(), QStringList{QStringLiteral("Speed Selected")});
    EXPECT_EQ(recorded.last(QStringLiteral("Speed Selected"))["session_id"], QStringLiteral("undefined"));
    EXPECT_EQ(recorded.last(QStringLiteral("Speed Selected"))["previous_speed_factor"], QStringLiteral("1.5"));
}

TEST_F(ListeningSessionServiceTest, SegmentThatDidNotAdvanceIsNotReportedAndKeepsItsStart)
{
    readUntil(10, 1s);
    audio->changeVoice(voice(QStringLiteral("leo")));
    recorded.clear();

    audio->speak(4); // a seek backwards
    audio->changeVoice(voice(QStringLiteral("mia")));
    EXPECT_EQ(recorded.names(), QStringList{QStringLiteral("Voice Selected")});

    audio->speak(16);
    audio->changeState(AudioState::idle);
    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["characters"], QStringLiteral("6"));
}

TEST_F(ListeningSessionServiceTest, OffsetsPastTheEndClampTheWordsButNotTheCharacters)
{
    readUntil(500, 1s);
    audio->changeState(AudioState::idle);

    const auto segment = recorded.last(QStringLiteral("Text Listened"));
    EXPECT_EQ(segment["characters"], QStringLiteral("500"));
    EXPECT_EQ(segment["words"], QStringLiteral("10"));
    EXPECT_EQ(segment["progress_fraction"], QStringLiteral("1.0000"));
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["completed_ratio"], QStringLiteral("1.0000"));
}

TEST_F(ListeningSessionServiceTest, EmptyTextGivesZeroProgress)
{
    service->startSession(QString(), QStringLiteral("app"), std::nullopt);
    audio->changeState(AudioState::playing);
    audio->speak(3);
    audio->changeState(AudioState::idle);

    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["progress_fraction"], QStringLiteral("0.0000"));
    EXPECT_EQ(recorded.last(QStringLiteral("Text Listened"))["words"], QStringLiteral("0"));
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["completed_ratio"], QStringLiteral("0.0000"));
    EXPECT_EQ(recorded.last(QStringLiteral("Listening Started"))["content_name"], QStringLiteral("undefined"));
}

TEST_F(ListeningSessionServiceTest, SameTextReadAgainWhilePlayingCountsItsPlayingTime)
{
    readUntil(10, 1s);
    service->startSession(kText, QStringLiteral("TextEdit"), std::nullopt); // playback stays playing
    clock.advance(4s);
    audio->speak(30);
    audio->changeState(AudioState::idle);

    EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["duration_ms"], QStringLiteral("4000"));
}

TEST_F(ListeningSessionServiceTest, SessionStartedBeforeTheStreamsRunIsNotEndedByTheReplayedState)
{
    for (const AudioState initial : {AudioState::idle, AudioState::paused}) {
        audio->stateValue = initial;
        service = makeService(); // no delivery yet: the read-aloud entry starts at once
        recorded.clear();
        service->startSession(kText, QStringLiteral("TextEdit"), std::nullopt);
        audio->changeState(AudioState::playing);
        clock.advance(1s);
        audio->speak(10);
        audio->changeState(AudioState::idle);

        EXPECT_EQ(recorded.names().count(QStringLiteral("Listening Finished")), 1);
        EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["characters"], QStringLiteral("10"));
        EXPECT_EQ(recorded.last(QStringLiteral("Listening Finished"))["end_reason"], QStringLiteral("completed"));
    }
}

TEST_F(ListeningSessionServiceTest, WebsiteOwnerIsTheUserSignedInAtStart)
{
    signedIn = QStringLiteral("u1");
    service->startSession(kText, QStringLiteral("firefox"), QStringLiteral("example.org"));
    service->trackSubtitlesClosed();
    EXPECT_EQ(recorded.last(QStringLiteral("Subtitles Closed"))["website_hostname"], QStringLiteral("example.org"));

    signedIn = QStringLiteral("u2");
    service->trackVoicePickerOpened(ListeningActionSource::settings);
    const auto picker = recorded.last(QStringLiteral("Voice Picker Opened"));
    EXPECT_EQ(picker["website_hostname"], QStringLiteral("undefined"));
    EXPECT_EQ(picker["content_hostname"], QStringLiteral("firefox"));
    EXPECT_EQ(picker["action_source"], QStringLiteral("settings"));
}

TEST_F(ListeningSessionServiceTest, AHostNameThatComesAfterTheStartJoinsTheLaterEvents)
{
    signedIn = QStringLiteral("u1");
    service->attachWebsiteHostname(QStringLiteral("before.example"));
    service->startSession(kText, QStringLiteral("chromium"), std::nullopt);
    service->trackSubtitlesClosed();
    EXPECT_EQ(recorded.last(QStringLiteral("Subtitles Closed"))["website_hostname"], QStringLiteral("undefined"));
    service->attachWebsiteHostname(QStringLiteral("example.org"));
    service->trackSubtitlesClosed();
    EXPECT_EQ(recorded.last(QStringLiteral("Subtitles Closed"))["website_hostname"], QStringLiteral("example.org"));
}

TEST_F(ListeningSessionServiceTest, OnboardingContextComesFromTheProviderWhileSet)
{
    service->setOnboardingDemoContextProvider([] {
        return OnboardingDemoContext{std::nullopt, QStringLiteral("notes")};
    });
    audio->changeVoice(voice(QStringLiteral("leo")));
    EXPECT_EQ(recorded.last(QStringLiteral("Voice Selected"))["demo_app"], QStringLiteral("notes"));

    service->setOnboardingDemoContextProvider({});
    audio->changeVoice(voice(QStringLiteral("mia")));
    EXPECT_EQ(recorded.last(QStringLiteral("Voice Selected"))["is_onboarding"], QStringLiteral("<missing>"));
}

TEST_F(ListeningSessionServiceTest, ReleasedServiceSendsNothing)
{
    readUntil(10, 1s);
    recorded.clear();
    service.reset();

    audio->changeRate(1.5f);
    audio->changeState(AudioState::idle);
    clock.advance(2s);
    quit();
    EXPECT_TRUE(recorded.names().isEmpty());
    EXPECT_EQ(audio->states.subscriberCount(), 0u);
}

TEST(ListeningWordCount, RunsOfNonWhiteSpaceClusters)
{
    struct Case
    {
        QString text;
        qint64 words;
    };
    const std::vector<Case> cases{
        {QString(), 0},
        {QStringLiteral(" \t\r\n "), 0},
        {QStringLiteral("one"), 1},
        {QStringLiteral("  one  two\n\nthree "), 3},
        {QStringLiteral("non\u00a0breaking\u3000ideographic\u2029para"), 4},
        {QStringLiteral("zero\u200bwidth"), 1},
        {QStringLiteral("e\u0301t\u00e9 \U0001F600 \U0001F468\u200D\U0001F469"), 3},
        {QStringLiteral("\u0301 lone mark"), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListeningSessionService::wordCount(c.text), c.words) << c.text.toStdString();
}

} // namespace
} // namespace vorela::tests
