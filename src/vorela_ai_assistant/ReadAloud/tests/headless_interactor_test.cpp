#include "ReadAloud/headless_interactor.h"
#include "ReadAloud/tts_voice_intent_reconciler.h"
#include "Playback/testing/playback_fakes.h"
#include "Playback/testing/stub_audio_service.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorela::readaloud {
namespace {

using fdn::testing::runUntilIdle;
using playback::AudioState;
using playback::SynthesisMode;
using playback::TTSRoutingReason;
using playback::TTSRoutingState;
using playback::WordRange;

class FakeAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(); }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override { return offsets.subscribe(); }
    AudioState state() const override { return stateValue; }
    playback::VoiceRef currentVoice() const override { return current; }
    float currentRate() const override { return rate; }
    std::optional<QString> currentFullText() const override { return fullText; }
    std::optional<QUuid> currentTextPlaybackSessionId() const override { return playbackSessionId; }
    SynthesisMode synthesisMode() const override { return mode; }
    void setSynthesisMode(SynthesisMode next) override
    {
        mode = next;
        modes.push_back(next);
    }
    TTSRoutingState routingState() const override { return routing; }
    void play(const QString& text, std::optional<TTSPlaybackTelemetryContext> context) override
    {
        played.push_back({text, *context});
        fullText = text;
        playbackSessionId = context->sessionId;
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop() override { ++stops; }
    void setVoice(playback::VoiceRef voice) override
    {
        voices.push_back(voice->id());
        current = voice;
    }
    void setVoice(playback::VoiceRef voice, SynthesisMode withMode) override
    {
        voices.push_back(voice->id());
        voiceModes.push_back(withMode);
        current = voice;
    }
    void setRate(float value) override { rates.push_back(value); }
    void clearCurrentTextIfMatches(const QString& text) override { cleared.push_back(text); }
    void prepare(const QString& text) override { prepared.push_back(text); }
    void dropPrepared() override { ++preparedDrops; }

    void setState(AudioState next)
    {
        stateValue = next;
        states.send(next);
        runUntilIdle();
    }
    void speak(qint64 offset)
    {
        offsets.send(offset);
        runUntilIdle();
    }

    struct Played
    {
        QString text;
        TTSPlaybackTelemetryContext context;
    };
    fdn::Broadcaster<AudioState> states;
    fdn::Broadcaster<qint64> offsets;
    TTSRoutingState routing{speech::TTSEngine::vorelaCloud, SynthesisMode::networkRequest};
    AudioState stateValue = AudioState::idle;
    SynthesisMode mode = SynthesisMode::networkRequest;
    std::vector<SynthesisMode> modes;
    float rate = 1.0f;
    std::optional<QString> fullText;
    std::optional<QUuid> playbackSessionId;
    std::vector<Played> played;
    std::vector<QString> voices;
    std::vector<SynthesisMode> voiceModes;
    playback::VoiceRef current;
    std::vector<float> rates;
    std::vector<QString> cleared;
    std::vector<QString> prepared;
    int preparedDrops = 0;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;
};

// Answers the queued statuses (or throws), one per request.
class FakeSelector final : public ContentSelectorService
{
public:
    std::optional<QString> lastPlayApplicationName() const override { return appName; }
    std::optional<QString> lastPlayApplicationBundleId() const override { return bundleId; }
    QCoro::Task<ContentSelectionStatus> getFrontmostHighlightedContent(
        bool omitPasteboard, std::optional<ContentSelectionTelemetryContext> context, std::stop_token) override
    {
        requests.push_back({omitPasteboard, context});
        if (answers.empty())
            throw ContentSelectorServiceError::frontmostAppGettingFailure();
        ContentSelectionStatus status = answers.front();
        answers.pop_front();
        co_return status;
    }

    void select(const QString& text, std::optional<QString> host = std::nullopt)
    {
        ContentSelectionResult result;
        result.content.value = text;
        result.extractionMethod = QStringLiteral("clipboard");
        result.sourceAppFamily = QStringLiteral("browser");
        result.websiteHostname = std::move(host);
        answers.push_back(result);
    }
    // A selection whose host name the test gives later through `answer`.
    void selectWithLateHost(const QString& text, const fdn::OneShot<std::optional<QString>>& answer)
    {
        select(text);
        auto host = [answer]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<std::optional<QString>> given = co_await answer.wait();
            co_return given ? *given : std::nullopt;
        };
        std::get<ContentSelectionResult>(answers.back()).pendingHostname = fdn::spawn(std::move(host));
    }
    void failAll(ContentSelectionFailureReason reason = ContentSelectionFailureReason::allExtractionStrategiesFailed)
    {
        answers.push_back(ContentSelectionFailed{reason});
    }

    QCoro::Task<std::optional<EarlySelection>> readSelectionEarly(std::stop_token token) override
    {
        ++earlyReads;
        if (earlyGate) {
            const fdn::OneShot<bool> gate = *earlyGate;
            co_await gate.wait();
        }
        if (token.stop_requested())
            throw fdn::CancellationError();
        if (earlyFails)
            throw ContentSelectorServiceError::other(QStringLiteral("the copy failed"));
        std::optional<EarlySelection> early = earlyAnswer;
        co_return early;
    }
    QCoro::Task<bool> primaryOwnerChanged(quint32 window) override
    {
        ownerChecks.push_back(window);
        const bool changed = ownerChanged;
        co_return changed;
    }
    void adopt(const EarlySelection&, const ContentSelectionTelemetryContext& context) override
    {
        adopted.push_back(context);
    }
    // What the press finds: `text` from PRIMARY's owner `window`, or through accessibility.
    void selectEarly(const QString& text, std::optional<quint32> window)
    {
        ContentSelectionResult result;
        result.content.value = text;
        result.extractionMethod = window ? QStringLiteral("primary_selection") : QStringLiteral("ax_selected_text");
        result.sourceAppFamily = QStringLiteral("other");
        EarlySelection early;
        early.status = result;
        early.primaryOwnerWindow = window;
        earlyAnswer = early;
    }

    std::optional<EarlySelection> earlyAnswer;
    std::optional<fdn::OneShot<bool>> earlyGate;
    bool earlyFails = false;
    bool ownerChanged = false;
    int earlyReads = 0;
    std::vector<quint32> ownerChecks;
    std::vector<ContentSelectionTelemetryContext> adopted;

    std::optional<QString> appName = QStringLiteral("Text Editor");
    std::optional<QString> bundleId = QStringLiteral("org.example.editor");
    std::deque<ContentSelectionStatus> answers;
    std::vector<std::pair<bool, std::optional<ContentSelectionTelemetryContext>>> requests;
};

class FakeNeighbours final : public ReadAloudNeighbours
{
public:
    std::optional<ReadAloudUser> currentUser() const override { return user; }
    bool isDictationRecording() const override { return dictationRecording; }
    bool enqueueSelectedText() const override { return enqueue; }
    bool saveListeningHistory() const override { return saveHistory; }
    bool showSpeedAsWPM() const override { return false; }
    std::optional<QString> voiceIdPreference() const override { return voiceId; }
    void setSpeedPreference(float rate) override { speedPreferences.push_back(rate); }
    void setVoiceIdPreference(const QString& id) override
    {
        voiceId = id;
        ++voicePreferenceWrites;
    }
    QCoro::Task<void> storeSession(StoredTTSSession session) override
    {
        if (failStore)
            throw std::runtime_error("database closed");
        stored.push_back(session);
        co_return;
    }
    void postSessionDidSave() override { ++saveNotifications; }
    void startListeningSession(const QString& text, const QString& source, const std::optional<QString>& host) override
    {
        listeningSessions.push_back({text, source, host});
    }
    void attachListeningWebsiteHostname(const QString& host) override { lateHosts.push_back(host); }
    void markListeningSessionStopped() override { ++listeningStops; }
    void recordListeningStats(std::optional<QUuid> id, qint64 words, double seconds, double rate) override
    {
        stats.push_back({id, words, seconds, rate});
    }
    void emitEvent(const QString& name, std::optional<QUuid> id, const EventAttributes& attributes) override
    {
        events.push_back({name, id, attributes});
    }
    void recordScreenshotPipeline(const QString& phase, const EventAttributes& attributes) override
    {
        pipelines.push_back({phase, std::nullopt, attributes});
    }
    void startLatencyMeasurement() override { ++latencyStarts; }
    void showSpeedTooltip(float rate, bool) override { tooltips.push_back(rate); }
    void showSelectionFailedBanner(ContentSelectionFailureReason reason) override
    {
        ++banners;
        bannerReasons.push_back(reason);
    }
    void beep() override { ++beeps; }
    QCoro::Task<bool> screenshotShouldBailEarly() override
    {
        const bool answer = bail;
        co_return answer;
    }
    qint64 activeCaptureSessions() const override { return captureSessions; }
    void beginCaptureSession() override { ++captureSessions; }
    void endCaptureSession() override { --captureSessions; }
    QCoro::Task<QImage> captureScreenshot(QUuid) override
    {
        if (captureError)
            throw *captureError;
        co_return QImage(4, 4, QImage::Format_RGB32);
    }
    void prepareScreenshotCapture() override { captures.push_back(QStringLiteral("prepare")); }
    void dropPreparedScreenshotCapture() override { captures.push_back(QStringLiteral("drop")); }
    QCoro::Task<std::optional<QString>> recognizeText(QImage, QUuid) override
    {
        // g++ 12 moves a member named in co_return out of the object; return a copy.
        std::optional<QString> text = recognized;
        co_return text;
    }
    void reportScreenshotOutcome(ScreenshotReadOutcome outcome) override { outcomes.push_back(outcome); }
    qint64 consecutiveBlockedCount() const override { return 3; }

    struct Event
    {
        QString name;
        std::optional<QUuid> sessionId;
        EventAttributes attributes;
    };
    struct Stats
    {
        std::optional<QUuid> sessionId;
        qint64 words;
        double seconds;
        double rate;
    };
    struct Listening
    {
        QString text;
        QString source;
        std::optional<QString> host;
    };
    std::vector<Event> named(const QString& name) const
    {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }

    std::optional<ReadAloudUser> user = ReadAloudUser{QStringLiteral("user-1"), false};
    bool dictationRecording = false;
    bool enqueue = false;
    bool saveHistory = true;
    bool failStore = false;
    bool bail = false;
    std::optional<QString> voiceId;
    std::optional<ScreenshotReadError> captureError;
    std::optional<QString> recognized;
    // The capture made ready at the screenshot key's press, and let go.
    QStringList captures;
    std::vector<float> speedPreferences;
    int voicePreferenceWrites = 0;
    std::vector<StoredTTSSession> stored;
    int saveNotifications = 0;
    std::vector<Listening> listeningSessions;
    std::vector<QString> lateHosts;
    int listeningStops = 0;
    std::vector<Stats> stats;
    std::vector<Event> events;
    std::vector<Event> pipelines;
    int latencyStarts = 0;
    std::vector<float> tooltips;
    int banners = 0;
    std::vector<ContentSelectionFailureReason> bannerReasons;
    int beeps = 0;
    qint64 captureSessions = 0;
    std::vector<ScreenshotReadOutcome> outcomes;
};

// Each reconciliation waits for `release` so a test sees whether the next one starts early.
class GatedReconciler final : public TTSVoiceIntentReconciling
{
public:
    explicit GatedReconciler(fdn::Clock& clock) : m_clock(clock) {}

    QCoro::Task<void> reconcile(speech::TTSEngine engine, bool verify) override
    {
        started.push_back({engine, verify});
        ++running;
        maxRunning = std::max(maxRunning, running);
        co_await m_clock.sleep(std::chrono::milliseconds(10));
        --running;
    }
    std::vector<std::pair<speech::TTSEngine, bool>> started;
    int running = 0;
    int maxRunning = 0;

private:
    fdn::Clock& m_clock;
};

class HeadlessInteractorTest : public fdn::testing::FakeClockTest
{
protected:
    HeadlessInteractorTest()
    {
        interactor = HeadlessInteractor::create(audio, selector, neighbours, &clock, reconciler);
        runUntilIdle(clock);
    }

    // Reads `text` as a selection, through the shortcut.
    void readSelected(const QString& text, std::optional<QString> host = std::nullopt)
    {
        selector->select(text, std::move(host));
        interactor->playSelection();
        runUntilIdle(clock);
    }
    void play(std::chrono::seconds playing, qint64 offset)
    {
        audio->setState(AudioState::playing);
        clock.advance(playing);
        audio->speak(offset);
    }

    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>();
    std::shared_ptr<FakeSelector> selector = std::make_shared<FakeSelector>();
    std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
    std::shared_ptr<GatedReconciler> reconciler = std::make_shared<GatedReconciler>(clock);
    std::shared_ptr<HeadlessInteractor> interactor;
};

TEST(HeadlessInteractorRules, SpeedIsClampedToTheGrid)
{
    const std::vector<std::pair<float, float>> cases{
        {0.1f, 0.4f},  {1.02f, 1.0f}, {1.03f, 1.05f},        {4.47f, 4.45f},
        {4.48f, 4.5f}, {9.0f, 4.5f},  {std::nanf(""), 4.5f}, {-2.0f, 0.4f},
    };
    for (const auto& [speed, expected] : cases)
        EXPECT_FLOAT_EQ(HeadlessInteractor::normalizedSpeed(speed), expected) << speed;
}

TEST(HeadlessInteractorRules, SameTextComparesLettersAndNumbersOnly)
{
    struct Case
    {
        QString a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Hello, world!"), QStringLiteral("Hello world"), true},
        {QStringLiteral("a  b\r\nc"), QStringLiteral("abc"), true},
        {QStringLiteral("Hello"), QStringLiteral("hello"), false},
        {QStringLiteral("..."), QString(), true},
        {QStringLiteral("x \U0001D49C y"), QStringLiteral("x\U0001D49Cy"), true},
        {QStringLiteral("price 10 $"), QStringLiteral("price 10 €"), true},
        {QStringLiteral("one"), QStringLiteral("two"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeadlessInteractor::isSameText(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(HeadlessInteractorRules, WordsAreRunsBetweenWhiteSpace)
{
    EXPECT_EQ(ListeningRecord::wordCount(QStringLiteral("  one two\nthree\r\n\tfour ")), 4);
    EXPECT_EQ(ListeningRecord::wordCount(QString()), 0);
}

TEST_F(HeadlessInteractorTest, SelectionIsTrimmedReadAndBookedUnderOneSessionId)
{
    readSelected(QStringLiteral("  Hello there.\n"), QStringLiteral("example.org"));

    ASSERT_EQ(audio->played.size(), 1u);
    const auto& played = audio->played.front();
    EXPECT_EQ(played.text, QStringLiteral("Hello there."));
    EXPECT_EQ(played.context.entrypoint, QStringLiteral("shortcut"));
    EXPECT_EQ(played.context.sourceType, QStringLiteral("selection"));
    EXPECT_EQ(played.context.extractionMethod, QStringLiteral("clipboard"));
    EXPECT_EQ(played.context.sourceAppFamily, QStringLiteral("browser"));
    EXPECT_EQ(neighbours->latencyStarts, 1);

    const auto requested = neighbours->named(QStringLiteral("tts.listen.requested"));
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].sessionId, played.context.sessionId);
    EXPECT_EQ(requested[0].attributes.at(QStringLiteral("tts.previous_state")).toString(), QStringLiteral("idle"));
    ASSERT_EQ(selector->requests.size(), 1u);
    EXPECT_FALSE(selector->requests[0].first);
    EXPECT_EQ(selector->requests[0].second->sessionId, played.context.sessionId);

    ASSERT_EQ(neighbours->listeningSessions.size(), 1u);
    EXPECT_EQ(neighbours->listeningSessions[0].source, QStringLiteral("Text Editor"));
    EXPECT_EQ(neighbours->listeningSessions[0].host, QStringLiteral("example.org"));
    ASSERT_EQ(neighbours->stored.size(), 1u);
    EXPECT_EQ(neighbours->stored[0].id, played.context.sessionId);
    EXPECT_EQ(neighbours->stored[0].targetAppBundleId, QStringLiteral("org.example.editor"));
    EXPECT_EQ(neighbours->saveNotifications, 1);
    EXPECT_FALSE(interactor->isStoppedByUser());
}

TEST_F(HeadlessInteractorTest, RefusedRequestsDoNothingAndReportNothing)
{
    struct Case
    {
        const char* name;
        std::optional<ReadAloudUser> user;
        bool suspended;
    };
    const std::vector<Case> cases{
        {"signed out", std::nullopt, false},
        {"anonymous", ReadAloudUser{QStringLiteral("anon"), true}, false},
        {"suspended", ReadAloudUser{QStringLiteral("user-1"), false}, true},
    };
    for (const auto& c : cases) {
        neighbours->user = c.user;
        interactor->setPlaybackSuspended(c.suspended);
        selector->select(QStringLiteral("text"));
        interactor->playSelection();
        neighbours->recognized = QStringLiteral("text");
        interactor->playScreenshot();
        runUntilIdle(clock);
        EXPECT_TRUE(audio->played.empty()) << c.name;
        EXPECT_TRUE(neighbours->events.empty()) << c.name;
        EXPECT_EQ(neighbours->beeps + neighbours->banners + neighbours->latencyStarts, 0) << c.name;
        selector->answers.clear();
    }
}

TEST_F(HeadlessInteractorTest, NoSelectionReplaysTheLoadedTextElseShowsTheBanner)
{
    selector->select(QStringLiteral(" \n\r\n "));
    interactor->playSelection();
    runUntilIdle(clock);
    EXPECT_TRUE(audio->played.empty());
    EXPECT_EQ(neighbours->banners, 1);

    readSelected(QStringLiteral("First text"));
    audio->fullText = QStringLiteral("Loaded text");
    selector->failAll();
    interactor->playSelection();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 2u);
    EXPECT_EQ(audio->played[1].text, QStringLiteral("Loaded text"));
    EXPECT_EQ(audio->played[1].context.sourceType, QStringLiteral("replay"));
    EXPECT_FALSE(audio->played[1].context.extractionMethod.has_value());

    // A fetch that throws replays too.
    interactor->playSelection();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 3u);
    EXPECT_EQ(audio->played[2].text, QStringLiteral("Loaded text"));
    EXPECT_EQ(neighbours->banners, 1);
}

// A selection the copy route was left out for (nothing could keep the user's clipboard safe) says
// why, from the shortcut, the tray and the menu's play, and never reads the last text instead.
TEST_F(HeadlessInteractorTest, ASelectionUnreadForTheClipboardSaysWhyAndReplaysNothing)
{
    readSelected(QStringLiteral("First text"));
    audio->fullText = QStringLiteral("Loaded text");
    const std::vector<std::pair<const char*, std::function<void()>>> entrypoints{
        {"shortcut", [&] { interactor->playSelection(); }},
        {"menu bar", [&] { interactor->onMenuBarPlayPauseCommand(false, true); }},
        {"menu's play", [&] { interactor->togglePlayback(); }},
    };
    for (const auto& [name, press] : entrypoints) {
        SCOPED_TRACE(name);
        const std::size_t played = audio->played.size();
        const int banners = neighbours->banners;
        selector->failAll(ContentSelectionFailureReason::clipboardCannotBeKept);
        press();
        runUntilIdle(clock);
        EXPECT_EQ(audio->played.size(), played);
        ASSERT_EQ(neighbours->banners, banners + 1);
        EXPECT_EQ(neighbours->bannerReasons.back(), ContentSelectionFailureReason::clipboardCannotBeKept);
    }
}

// Playback starts before the browser tells the page's host; the host then joins that reading only.
TEST_F(HeadlessInteractorTest, AHostThatComesLateJoinsItsReadingAfterPlaybackStarted)
{
    const fdn::OneShot<std::optional<QString>> host;
    selector->selectWithLateHost(QStringLiteral("Page text"), host);
    interactor->playSelection();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 1u) << "playback waited for the host";
    ASSERT_EQ(neighbours->listeningSessions.size(), 1u);
    EXPECT_EQ(neighbours->listeningSessions[0].host, std::nullopt);
    EXPECT_TRUE(neighbours->lateHosts.empty());
    host.resolve(QStringLiteral("example.org"));
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->lateHosts, std::vector<QString>{QStringLiteral("example.org")});
    ASSERT_TRUE(interactor->lastReadProvenance().has_value());
    EXPECT_EQ(interactor->lastReadProvenance()->websiteHostname, QStringLiteral("example.org"));

    // A host that comes after another reading began belongs to neither.
    const fdn::OneShot<std::optional<QString>> stale;
    selector->selectWithLateHost(QStringLiteral("Other page"), stale);
    interactor->playSelection();
    runUntilIdle(clock);
    readSelected(QStringLiteral("Third text"));
    stale.resolve(QStringLiteral("stale.example"));
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->lateHosts.size(), 1u);
    EXPECT_EQ(audio->played.size(), 3u);
}

TEST_F(HeadlessInteractorTest, ReplayKeepsTheHostOnlyForTheSameUser)
{
    readSelected(QStringLiteral("Page text"), QStringLiteral("example.org"));
    selector->failAll();
    interactor->playSelection();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 2u);
    EXPECT_EQ(neighbours->listeningSessions[1].host, QStringLiteral("example.org"));

    neighbours->user = ReadAloudUser{QStringLiteral("user-2"), false};
    interactor->handleCurrentUserChanged(neighbours->user);
    ASSERT_TRUE(interactor->lastReadProvenance().has_value());
    EXPECT_FALSE(interactor->lastReadProvenance()->websiteHostname.has_value());
    EXPECT_EQ(interactor->lastReadProvenance()->text, QStringLiteral("Page text"));
    selector->failAll();
    interactor->playSelection();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 3u);
    EXPECT_EQ(audio->played[2].text, QStringLiteral("Page text"));
    EXPECT_FALSE(neighbours->listeningSessions[2].host.has_value());
}

TEST_F(HeadlessInteractorTest, RecordingDictationBlocksReadingButNotTranscribing)
{
    neighbours->dictationRecording = true;
    readSelected(QStringLiteral("Blocked"));
    EXPECT_TRUE(audio->played.empty());
    const auto blocked = neighbours->named(QStringLiteral("tts.dictation_blocked"));
    ASSERT_FALSE(blocked.empty());
    EXPECT_EQ(blocked[0].attributes.at(QStringLiteral("tts.block_source")).toString(),
              QStringLiteral("headless.playText"));
    EXPECT_TRUE(interactor->isStoppedByUser());

    neighbours->dictationRecording = false;
    readSelected(QStringLiteral("Allowed"));
    EXPECT_EQ(audio->played.size(), 1u);
}

TEST_F(HeadlessInteractorTest, StatisticsCountPlayingTimeAndSpokenWords)
{
    readSelected(QStringLiteral("one two three four"));
    const QUuid id = audio->played.back().context.sessionId;
    audio->rate = 2.0f;
    play(std::chrono::seconds(4), 7);
    audio->setState(AudioState::playing); // a repeated playing state keeps the start
    clock.advance(std::chrono::seconds(2));
    audio->setState(AudioState::paused);
    audio->setState(AudioState::paused); // the second pause adds nothing
    clock.advance(std::chrono::seconds(30));
    audio->setState(AudioState::idle);
    runUntilIdle(clock);

    ASSERT_EQ(neighbours->stats.size(), 1u);
    const auto& stats = neighbours->stats[0];
    EXPECT_EQ(stats.sessionId, id);
    EXPECT_EQ(stats.words, 2); // "one two"
    EXPECT_DOUBLE_EQ(stats.seconds, 6.0);
    EXPECT_DOUBLE_EQ(stats.rate, 2.0);
}

TEST_F(HeadlessInteractorTest, StatisticsEdgeCases)
{
    // An offset past the end counts the whole text.
    readSelected(QStringLiteral("a b c"));
    play(std::chrono::seconds(1), 500);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    ASSERT_EQ(neighbours->stats.size(), 1u);
    EXPECT_EQ(neighbours->stats[0].words, 3);

    // Stopped before a word was spoken: nothing recorded.
    readSelected(QStringLiteral("d e f"));
    audio->setState(AudioState::playing);
    clock.advance(std::chrono::seconds(1));
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->stats.size(), 1u);

    // A failed save records without a session id.
    neighbours->failStore = true;
    readSelected(QStringLiteral("g h"));
    play(std::chrono::seconds(1), 3);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    ASSERT_EQ(neighbours->stats.size(), 2u);
    EXPECT_FALSE(neighbours->stats[1].sessionId.has_value());

    // History off: nothing stored, no session id either.
    neighbours->failStore = false;
    neighbours->saveHistory = false;
    const auto storedBefore = neighbours->stored.size();
    readSelected(QStringLiteral("i j"));
    play(std::chrono::seconds(1), 3);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->stored.size(), storedBefore);
    ASSERT_EQ(neighbours->stats.size(), 3u);
    EXPECT_FALSE(neighbours->stats[2].sessionId.has_value());
}

TEST_F(HeadlessInteractorTest, DeletingTheReadTextForgetsItsBookkeeping)
{
    readSelected(QStringLiteral("Deleted text"));
    play(std::chrono::seconds(2), 5);
    interactor->handleSessionDeleted(QStringLiteral("Deleted text"));
    EXPECT_FALSE(interactor->lastReadProvenance().has_value());
    ASSERT_EQ(audio->cleared.size(), 1u);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    EXPECT_TRUE(neighbours->stats.empty());

    interactor->handleSessionDeleted(QStringLiteral("Other"));
    EXPECT_EQ(audio->cleared.size(), 2u);
}

TEST_F(HeadlessInteractorTest, AutomaticContinuationReadsOnlyANewSelection)
{
    neighbours->enqueue = true;
    readSelected(QStringLiteral("First paragraph."));

    // The same text again, differing in punctuation and spaces: not read again.
    selector->select(QStringLiteral("First   paragraph"));
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    EXPECT_EQ(audio->played.size(), 1u);

    selector->select(QStringLiteral("Second paragraph."));
    audio->setState(AudioState::playing);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 2u);
    EXPECT_EQ(audio->played[1].context.entrypoint, QStringLiteral("auto_continue"));
    EXPECT_FALSE(selector->requests.back().second.has_value());
    EXPECT_EQ(
        neighbours->named(QStringLiteral("tts.listen.requested")).back().attributes.at(QStringLiteral("tts.intent")),
        QStringLiteral("auto_continue"));
}

TEST_F(HeadlessInteractorTest, AutomaticContinuationNeverAfterStopWhileSuspendedOrCapturing)
{
    neighbours->enqueue = true;
    readSelected(QStringLiteral("First"));
    const auto requests = selector->requests.size();

    neighbours->captureSessions = 1;
    audio->setState(AudioState::idle);
    neighbours->captureSessions = 0;

    interactor->setPlaybackSuspended(true);
    audio->setState(AudioState::idle);
    interactor->setPlaybackSuspended(false);

    interactor->stopPlayback();
    EXPECT_EQ(neighbours->listeningStops, 1);
    EXPECT_EQ(audio->stops, 1);
    audio->setState(AudioState::idle);
    runUntilIdle(clock);
    EXPECT_EQ(selector->requests.size(), requests);
}

TEST_F(HeadlessInteractorTest, SuspensionChangesAreSignalledOnlyWhenTheValueChanges)
{
    ASSERT_NE(interactor->state(), nullptr);
    std::vector<bool> heard;
    QObject::connect(interactor->state(), &HeadlessInteractorState::isPlaybackSuspendedChanged,
                     [&heard](bool suspended) { heard.push_back(suspended); });
    for (const bool value : {true, true, false, false, true})
        interactor->setPlaybackSuspended(value);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(interactor->isPlaybackSuspended());
}

TEST_F(HeadlessInteractorTest, ToggleByState)
{
    audio->stateValue = AudioState::playing;
    interactor->togglePlayback();
    EXPECT_EQ(audio->pauses, 1);
    EXPECT_TRUE(interactor->isStoppedByUser());

    audio->stateValue = AudioState::paused;
    neighbours->dictationRecording = true;
    interactor->togglePlayback();
    EXPECT_EQ(audio->resumes, 0);
    audio->stateValue = AudioState::buffering;
    interactor->togglePlayback(); // a pause is never refused
    EXPECT_EQ(audio->pauses, 2);

    neighbours->dictationRecording = false;
    audio->stateValue = AudioState::paused;
    interactor->togglePlayback();
    EXPECT_EQ(audio->resumes, 1);
    EXPECT_FALSE(interactor->isStoppedByUser());

    audio->stateValue = AudioState::idle;
    selector->select(QStringLiteral("  "));
    interactor->togglePlayback();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->beeps, 1);
    selector->failAll();
    interactor->togglePlayback();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->banners, 1);
    selector->select(QStringLiteral("Menu text"));
    interactor->togglePlayback();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 1u);
    EXPECT_EQ(audio->played[0].context.entrypoint, QStringLiteral("in_menu"));
}

TEST_F(HeadlessInteractorTest, MenuBarClickWithTheLoadedTextSelectedReadsItAgain)
{
    readSelected(QStringLiteral("Loaded text."));
    selector->select(QStringLiteral("loaded text"));
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    // Differs in case: a new text.
    ASSERT_EQ(audio->played.size(), 2u);
    EXPECT_EQ(audio->played[1].context.sourceType, QStringLiteral("selection"));

    selector->select(QStringLiteral("loaded  text!"));
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 3u);
    EXPECT_EQ(audio->played[2].text, QStringLiteral("loaded text"));
    EXPECT_EQ(audio->played[2].context.sourceType, QStringLiteral("replay"));
    EXPECT_EQ(audio->played[2].context.entrypoint, QStringLiteral("menu_bar"));
}

// A text read from one application and played again when no selection can be read (our own window
// in front, as over the main window when the tray's "Play Selected Text" is used) keeps the name of
// the application it came from, in the history and the listening session alike.
TEST_F(HeadlessInteractorTest, AReplayNamesTheApplicationTheTextCameFromNotTheOneInFront)
{
    struct Case
    {
        const char* name;
        bool fromTheTray;
    };
    for (const Case c : {Case{"the tray", true}, Case{"the shortcut", false}}) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Read in gedit, from ") + QLatin1String(c.name);
        selector->appName = QStringLiteral("Gedit");
        selector->bundleId = QStringLiteral("org.gnome.gedit");
        readSelected(text);
        audio->fullText.reset();
        audio->setState(AudioState::idle);

        // The window in front now is Vorela's own, where nothing is selected.
        selector->appName = QStringLiteral("Vorela");
        selector->bundleId = QStringLiteral("com.vorela.ai-assistant");
        selector->failAll();
        const std::size_t before = neighbours->stored.size();
        if (c.fromTheTray)
            interactor->onMenuBarPlayPauseCommand(true, false);
        else
            interactor->playSelection();
        runUntilIdle(clock);
        ASSERT_EQ(audio->played.back().text, text);
        EXPECT_EQ(audio->played.back().context.sourceType, QStringLiteral("replay"));
        ASSERT_EQ(neighbours->stored.size(), before + 1);
        EXPECT_EQ(neighbours->stored.back().targetAppName.value_or(QString()).toStdString(), "Gedit");
        EXPECT_EQ(neighbours->stored.back().targetAppBundleId.value_or(QString()).toStdString(), "org.gnome.gedit");
        EXPECT_EQ(neighbours->listeningSessions.back().source.toStdString(), "Gedit");
    }
}

TEST_F(HeadlessInteractorTest, MenuBarCommandByState)
{
    // Punctuation only with nothing known: the known text (both empty), nothing to replay: beep.
    selector->select(QStringLiteral("?!"));
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    EXPECT_TRUE(audio->played.empty());
    EXPECT_EQ(neighbours->beeps, 1);

    // Failed with nothing loaded: banner then beep.
    selector->failAll();
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->banners, 1);
    EXPECT_EQ(neighbours->beeps, 2);

    // Suspended: only with ignoreSuspension.
    interactor->setPlaybackSuspended(true);
    audio->stateValue = AudioState::playing;
    interactor->onMenuBarPlayPauseCommand(false, false);
    EXPECT_EQ(audio->pauses, 0);
    interactor->onMenuBarPlayPauseCommand(true, false);
    EXPECT_EQ(audio->pauses, 1);

    audio->stateValue = AudioState::paused;
    interactor->onMenuBarPlayPauseCommand(true, false);
    EXPECT_EQ(audio->resumes, 1);

    // Paused and asked to check the selection: an empty one resumes.
    selector->select(QString());
    interactor->onMenuBarPlayPauseCommand(true, true);
    runUntilIdle(clock);
    EXPECT_EQ(audio->resumes, 2);

    // A thrown fetch beeps.
    audio->stateValue = AudioState::idle;
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->beeps, 3);
}

TEST_F(HeadlessInteractorTest, SpeedAndVoiceControls)
{
    audio->rate = 0.4f;
    interactor->decreaseSpeed();
    audio->rate = 4.5f;
    interactor->increaseSpeed();
    ASSERT_EQ(audio->rates.size(), 2u);
    EXPECT_FLOAT_EQ(audio->rates[0], 0.4f);
    EXPECT_FLOAT_EQ(audio->rates[1], 4.5f);
    EXPECT_EQ(neighbours->tooltips.size(), 2u);
    EXPECT_EQ(neighbours->speedPreferences.size(), 2u);

    auto voice = std::make_shared<playback::testing::PlaybackTestVoice>(QStringLiteral("voice-a"),
                                                                        QStringLiteral("cloud"));
    interactor->changeVoice(voice);
    interactor->changeVoice(voice);
    EXPECT_EQ(audio->voices.size(), 2u);
    EXPECT_EQ(neighbours->voicePreferenceWrites, 1);

    neighbours->user.reset();
    interactor->changeSpeed(2.0f);
    EXPECT_EQ(audio->rates.size(), 2u);
}

TEST_F(HeadlessInteractorTest, StoredSettingsReachThePlaybackServiceAndReconcileOneAtATime)
{
    interactor->applySpeedPreference(1.00005f);
    EXPECT_TRUE(audio->rates.empty());
    interactor->applySpeedPreference(1.25f);
    ASSERT_EQ(audio->rates.size(), 1u);
    EXPECT_FLOAT_EQ(audio->rates[0], 1.25f);

    interactor->applyVoicePreference(QString(), 1);
    interactor->applyEnginePreference(1);
    interactor->applyEnginePreference(2);
    interactor->applyVoicePreference(QStringLiteral("voice-a"), 1);
    runUntilIdle(clock);
    EXPECT_EQ(reconciler->started.size(), 1u);
    for (int step = 0; step < 4; ++step) {
        clock.advance(std::chrono::milliseconds(10));
        runUntilIdle(clock);
    }
    EXPECT_EQ(audio->modes, (std::vector<SynthesisMode>{SynthesisMode::localInference, SynthesisMode::networkRequest}));
    const std::vector<std::pair<speech::TTSEngine, bool>> expected{
        {speech::TTSEngine::localML, true}, {speech::TTSEngine::vorelaCloud, true}, {speech::TTSEngine::localML, true}};
    EXPECT_EQ(reconciler->started, expected);
    EXPECT_EQ(reconciler->maxRunning, 1);
}

TEST_F(HeadlessInteractorTest, ScreenshotReads)
{
    neighbours->recognized = QStringLiteral("Recognized words");
    interactor->playScreenshot();
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 1u);
    EXPECT_EQ(audio->played[0].context.sourceType, QStringLiteral("screenshot_ocr"));
    EXPECT_EQ(neighbours->listeningSessions[0].source, QStringLiteral("screenshot"));
    EXPECT_FALSE(neighbours->stored[0].targetAppName.has_value());
    EXPECT_EQ(neighbours->latencyStarts, 1);
    ASSERT_EQ(neighbours->pipelines.size(), 1u);
    EXPECT_EQ(neighbours->pipelines[0].name, QStringLiteral("complete"));
    EXPECT_EQ(neighbours->pipelines[0].attributes.at(QStringLiteral("capture.pipeline_outcome")),
              QStringLiteral("tts_started"));
    EXPECT_EQ(neighbours->captureSessions, 0);

    // Refused by dictation: still reports the started outcome.
    neighbours->dictationRecording = true;
    interactor->playScreenshot();
    runUntilIdle(clock);
    EXPECT_EQ(audio->played.size(), 1u);
    EXPECT_EQ(neighbours->outcomes.back(), ScreenshotReadOutcome::ttsStarted);
    EXPECT_EQ(neighbours->pipelines.back().name, QStringLiteral("complete"));
    neighbours->dictationRecording = false;

    neighbours->recognized = QString();
    interactor->playScreenshot();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->beeps, 1);
    EXPECT_EQ(neighbours->pipelines.back().attributes.at(QStringLiteral("capture.pipeline_outcome")),
              QStringLiteral("empty_ocr_result"));

    using Kind = ScreenshotReadError::Kind;
    struct Case
    {
        Kind kind;
        QString phase;
        QString reason;
        int beeps;
    };
    const std::vector<Case> cases{
        {Kind::userCancelled, QStringLiteral("cancelled"), QString(), 0},
        {Kind::shortcutDisabled, QStringLiteral("failed"), QStringLiteral("shortcut_disabled"), 1},
        {Kind::shortcutLikelyBlocked, QStringLiteral("failed"), QStringLiteral("shortcut_likely_blocked"), 1},
        {Kind::screenRecordingDenied, QStringLiteral("failed"), QStringLiteral("screen_recording_denied"), 1},
        {Kind::other, QStringLiteral("failed"), QStringLiteral("CaptureToolError"), 1},
    };
    for (const auto& c : cases) {
        const int beepsBefore = neighbours->beeps;
        neighbours->captureError = ScreenshotReadError{c.kind, QStringLiteral("CaptureToolError")};
        interactor->playScreenshot();
        runUntilIdle(clock);
        const auto& record = neighbours->pipelines.back();
        EXPECT_EQ(record.name, c.phase);
        EXPECT_EQ(record.attributes.count(QStringLiteral("capture.failure_reason"))
                      ? record.attributes.at(QStringLiteral("capture.failure_reason")).toString()
                      : QString(),
                  c.reason);
        EXPECT_EQ(neighbours->beeps - beepsBefore, c.beeps);
        EXPECT_EQ(neighbours->captureSessions, 0);
    }
    EXPECT_EQ(neighbours->pipelines.back().attributes.count(QStringLiteral("capture.consecutive_blocked_count")), 0u);

    // The disclaimer took over: nothing else happens.
    neighbours->bail = true;
    const auto events = neighbours->events.size();
    interactor->playScreenshot();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->events.size(), events);
}

// The read key's press reads the selection and has the voice make its first chunk, silently; the
// release reads from that without a second read of the application.
TEST_F(HeadlessInteractorTest, ThePressPreparesSilentlyAndTheReleasePlaysItWithoutReadingAgain)
{
    struct Case
    {
        const char* name;
        std::optional<quint32> primaryOwner;
        bool ownerChanged;
        // Read again through the usual road on the release.
        bool readsAgain;
    };
    const std::vector<Case> cases{
        {"PRIMARY kept its owner", 7u, false, false},
        {"PRIMARY changed owner while held", 7u, true, true},
        {"read through accessibility", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio->played.clear();
        audio->prepared.clear();
        neighbours->events.clear();
        neighbours->stored.clear();
        neighbours->listeningSessions.clear();
        selector->requests.clear();
        selector->ownerChecks.clear();
        selector->adopted.clear();
        selector->selectEarly(QStringLiteral(" Held sentence.\n"), c.primaryOwner);
        selector->ownerChanged = c.ownerChanged;

        interactor->prepareSelection();
        runUntilIdle(clock);
        EXPECT_EQ(audio->prepared, std::vector<QString>{QStringLiteral("Held sentence.")});
        EXPECT_TRUE(audio->played.empty());
        EXPECT_TRUE(neighbours->events.empty());
        EXPECT_TRUE(neighbours->stored.empty());
        EXPECT_TRUE(neighbours->listeningSessions.empty());
        EXPECT_TRUE(selector->requests.empty());

        if (c.readsAgain)
            selector->select(QStringLiteral("Newly selected."));
        interactor->playSelection();
        runUntilIdle(clock);
        ASSERT_EQ(audio->played.size(), 1u);
        const QUuid session = audio->played[0].context.sessionId;
        EXPECT_EQ(audio->played[0].text,
                  c.readsAgain ? QStringLiteral("Newly selected.") : QStringLiteral("Held sentence."));
        EXPECT_EQ(selector->requests.size(), c.readsAgain ? 1u : 0u);
        EXPECT_EQ(selector->ownerChecks.size(), c.primaryOwner ? 1u : 0u);
        if (!c.readsAgain) {
            ASSERT_EQ(selector->adopted.size(), 1u);
            EXPECT_EQ(selector->adopted[0].sessionId, session);
            EXPECT_EQ(audio->played[0].context.extractionMethod,
                      c.primaryOwner ? QStringLiteral("primary_selection") : QStringLiteral("ax_selected_text"));
        }
        ASSERT_EQ(neighbours->named(QStringLiteral("tts.listen.requested")).size(), 1u);
        ASSERT_EQ(neighbours->stored.size(), 1u);
        EXPECT_EQ(neighbours->stored[0].id, session);
        EXPECT_FALSE(interactor->hasPreparedSelection());
    }
}

// A press that does not end in a reading leaves nothing: no sound, no event, no stored session,
// the voice's work dropped; a release that never comes lets it go after a while.
TEST_F(HeadlessInteractorTest, APressThatEndsOtherwiseLeavesNothing)
{
    enum class End { dropped, neverReleased, signedOutBeforeTheRelease };
    const std::vector<std::pair<const char*, End>> cases{
        {"dropped", End::dropped},
        {"never released", End::neverReleased},
        {"signed out before the release", End::signedOutBeforeTheRelease},
    };
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        neighbours->user = ReadAloudUser{QStringLiteral("user-1"), false};
        audio->preparedDrops = 0;
        selector->selectEarly(QStringLiteral("Never heard."), 3u);
        interactor->prepareSelection();
        runUntilIdle(clock);
        switch (end) {
        case End::dropped:
            interactor->dropPreparedSelection();
            break;
        case End::neverReleased:
            clock.advance(HeadlessInteractor::preparedSelectionLifetime + std::chrono::seconds(1));
            break;
        case End::signedOutBeforeTheRelease:
            neighbours->user.reset();
            interactor->playSelection();
            break;
        }
        runUntilIdle(clock);
        EXPECT_FALSE(interactor->hasPreparedSelection());
        EXPECT_EQ(audio->preparedDrops, 1);
        EXPECT_TRUE(audio->played.empty());
        EXPECT_TRUE(neighbours->events.empty());
        EXPECT_TRUE(neighbours->stored.empty());
        EXPECT_TRUE(neighbours->listeningSessions.empty());
        EXPECT_TRUE(selector->adopted.empty());
    }
}

TEST_F(HeadlessInteractorTest, TheReleaseWaitsForAReadStillRunningAndMakesAFailedOneAgain)
{
    const fdn::OneShot<bool> gate;
    selector->earlyGate = gate;
    selector->selectEarly(QStringLiteral("Slow application."), 5u);
    interactor->prepareSelection();
    runUntilIdle(clock);
    interactor->playSelection();
    runUntilIdle(clock);
    EXPECT_TRUE(audio->played.empty());
    gate.resolve(true);
    runUntilIdle(clock);
    ASSERT_EQ(audio->played.size(), 1u);
    EXPECT_EQ(audio->played[0].text, QStringLiteral("Slow application."));

    // The press's read failed, or found it needs the copy: the release reads the usual way.
    selector->earlyGate.reset();
    for (const bool fails : {true, false}) {
        selector->earlyFails = fails;
        selector->earlyAnswer.reset();
        selector->requests.clear();
        selector->select(QStringLiteral("Read at the release."));
        interactor->prepareSelection();
        runUntilIdle(clock);
        interactor->playSelection();
        runUntilIdle(clock);
        EXPECT_EQ(selector->requests.size(), 1u) << fails;
        EXPECT_EQ(audio->played.back().text, QStringLiteral("Read at the release.")) << fails;
    }
}

TEST_F(HeadlessInteractorTest, ARefusedPressPreparesNothing)
{
    neighbours->dictationRecording = true;
    interactor->prepareSelection();
    neighbours->dictationRecording = false;
    interactor->setPlaybackSuspended(true);
    interactor->prepareSelection();
    interactor->setPlaybackSuspended(false);
    neighbours->user.reset();
    interactor->prepareSelection();
    runUntilIdle(clock);
    EXPECT_EQ(selector->earlyReads, 0);
    EXPECT_FALSE(interactor->hasPreparedSelection());
    EXPECT_TRUE(neighbours->events.empty());
}

// The screenshot key's press has the capture made ready unseen; the tap's reading takes it, and
// any other end (a drop, no tap within the lifetime, a refused or bailing reading) lets it go,
// with nothing reported or stored before the tap.
TEST_F(HeadlessInteractorTest, TheScreenshotPressPreparesTheCaptureForItsTapAlone)
{
    neighbours->recognized = QStringLiteral("Recognized words");
    interactor->prepareScreenshot();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->captures, QStringList{QStringLiteral("prepare")});
    EXPECT_TRUE(interactor->hasPreparedScreenshot());
    EXPECT_TRUE(neighbours->events.empty());
    EXPECT_TRUE(neighbours->stored.empty());
    interactor->playScreenshot();
    runUntilIdle(clock);
    EXPECT_EQ(neighbours->captures, QStringList{QStringLiteral("prepare")}) << "taken by the capture";
    EXPECT_EQ(audio->played.size(), 1u);

    struct Case
    {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Case> ends{
        {"dropped", [&] { interactor->dropPreparedScreenshot(); }},
        {"no tap in time",
         [&] { clock.advance(HeadlessInteractor::preparedSelectionLifetime + std::chrono::seconds(1)); }},
        {"the reading bails",
         [&] {
        neighbours->bail = true;
        interactor->playScreenshot();
         }},
        };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.name);
        neighbours->captures.clear();
        neighbours->bail = false;
        const auto events = neighbours->events.size();
        interactor->prepareScreenshot();
        runUntilIdle(clock);
        c.end();
        runUntilIdle(clock);
        EXPECT_EQ(neighbours->captures, (QStringList{QStringLiteral("prepare"), QStringLiteral("drop")}));
        EXPECT_FALSE(interactor->hasPreparedScreenshot());
        EXPECT_EQ(neighbours->events.size(), events);
    }
    neighbours->bail = false;

    neighbours->captures.clear();
    neighbours->dictationRecording = true;
    interactor->prepareScreenshot();
    neighbours->dictationRecording = false;
    neighbours->user.reset();
    interactor->prepareScreenshot();
    runUntilIdle(clock);
    EXPECT_TRUE(neighbours->captures.isEmpty()) << "a refused press prepares nothing";
}

TEST_F(HeadlessInteractorTest, ExtractedTextNeverReachesTelemetry)
{
    const QString secret = QStringLiteral("secret selected words");
    readSelected(secret, QStringLiteral("example.org"));
    selector->failAll();
    interactor->onMenuBarPlayPauseCommand(true, false);
    runUntilIdle(clock);
    neighbours->recognized = secret;
    interactor->playScreenshot();
    runUntilIdle(clock);
    ASSERT_FALSE(neighbours->events.empty());
    for (const auto* list : {&neighbours->events, &neighbours->pipelines})
        for (const auto& event : *list)
            for (const auto& [key, value] : event.attributes)
                EXPECT_FALSE(value.toString().contains(QStringLiteral("secret"))) << key.toStdString();
}

playback::VoiceRef testVoice(const QString& id, const QString& provider = QStringLiteral("vorela"))
{
    return std::make_shared<playback::testing::PlaybackTestVoice>(id, provider);
}

class VoiceIntentReconcilerTest : public fdn::testing::FakeClockTest
{
protected:
    VoiceIntentReconcilerTest()
    {
        deps.voiceId = [this] { return voiceId; };
        deps.ttsEngineRaw = [this] { return engineRaw; };
        deps.audio = [this] { return std::static_pointer_cast<AudioServiceProtocol>(audio); };
        deps.onceAllDomainsRead = [this]() -> QCoro::Task<void> {
            co_await clock.sleep(storeDelay);
            if (duringDecision)
                duringDecision();
        };
        deps.lookupVoice = [this](const QString& id) {
            if (storeThrows)
                throw std::runtime_error("lookup");
            auto it = store.find(id);
            return it == store.end() ? playback::VoiceRef() : it->second;
        };
        deps.hasOnDeviceCatalogEntry = [this](const QString& id) { return onDeviceCatalogue.contains(id); };
        deps.onDeviceSubstitute = [this](QString id, playback::VoiceRef) -> QCoro::Task<playback::VoiceRef> {
            ++substituteQuestions;
            co_return id == QStringLiteral("cloud-only") ? substitute : playback::VoiceRef();
        };
        deps.minimalVoice = [](const QString& id) { return testVoice(id, QStringLiteral("minimal")); };
    }

    std::shared_ptr<TTSVoiceIntentReconciler> make()
    {
        return std::make_shared<TTSVoiceIntentReconciler>(
            deps,
            fdn::Logger(QStringLiteral("TextToSpeechFlowIntegration.TTSVoiceIntentReconciler"),
                        std::make_shared<fdn::testing::CapturingLogHandler>(logs)));
    }
    void reconcile(TTSVoiceIntentReconciler& reconciler, speech::TTSEngine engine, bool verify)
    {
        fdn::spawn(
            [&reconciler, engine, verify]() -> QCoro::Task<void> { co_await reconciler.reconcile(engine, verify); });
    }
    void settle()
    {
        runUntilIdle(clock);
        clock.advance(storeDelay);
        runUntilIdle(clock);
    }

    TTSVoiceIntentReconciler::Dependencies deps;
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>();
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    QString voiceId = QStringLiteral("voice-a");
    qint64 engineRaw = 0;
    std::chrono::milliseconds storeDelay{5};
    std::function<void()> duringDecision;
    bool storeThrows = false;
    std::map<QString, playback::VoiceRef> store;
    QSet<QString> onDeviceCatalogue;
    playback::VoiceRef substitute = testVoice(QStringLiteral("device-b"));
    int substituteQuestions = 0;
};

TEST_F(VoiceIntentReconcilerTest, KeepsTheUsersVoiceOnTheCloudEngine)
{
    struct Case
    {
        const char* name;
        QString voiceId;
        bool known;
        bool throws;
        playback::VoiceRef playing;
        std::vector<QString> applied;
        QString provider;
        bool logged;
    };
    const std::vector<Case> cases{
        {"empty voice id", QString(), true, false, nullptr, {}, {}, false},
        {"store voice",
         QStringLiteral("voice-a"),
         true,
         false,
         nullptr,
         {QStringLiteral("voice-a")},
         QStringLiteral("vorela"),
         true},
        {"already playing, unknown to the store",
         QStringLiteral("voice-a"),
         false,
         false,
         testVoice(QStringLiteral("voice-a")),
         {},
         {},
         false},
        {"nobody knows it",
         QStringLiteral("voice-a"),
         false,
         false,
         nullptr,
         {QStringLiteral("voice-a")},
         QStringLiteral("minimal"),
         true},
        {"failing look-up",
         QStringLiteral("voice-a"),
         true,
         true,
         testVoice(QStringLiteral("other")),
         {QStringLiteral("voice-a")},
         QStringLiteral("minimal"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio = std::make_shared<FakeAudioService>();
        audio->current = c.playing;
        logs = std::make_shared<fdn::testing::CapturedLogLines>();
        voiceId = c.voiceId;
        storeThrows = c.throws;
        store.clear();
        if (c.known)
            store[QStringLiteral("voice-a")] = testVoice(QStringLiteral("voice-a"));
        auto reconciler = make();
        reconcile(*reconciler, speech::TTSEngine::vorelaCloud, true);
        settle();
        EXPECT_EQ(audio->voices, c.applied);
        if (!c.applied.empty()) {
            EXPECT_EQ(audio->current->provider(), c.provider);
        }
        EXPECT_TRUE(audio->voiceModes.empty());
        EXPECT_EQ(logs->lines().size(), c.logged ? 1 : 0);
        if (c.logged) {
            EXPECT_TRUE(logs->lines().constFirst().endsWith(QStringLiteral("Applied persisted voice voice-a")))
                << logs->lines().constFirst().toStdString();
        }
        EXPECT_EQ(substituteQuestions, 0);
    }
}

TEST_F(VoiceIntentReconcilerTest, OnTheDeviceSubstitutesOnlyAVoiceItCannotSpeak)
{
    engineRaw = 1;
    struct Case
    {
        const char* name;
        QString voiceId;
        QString provider;
        bool inCatalogue;
        std::vector<QString> applied;
    };
    const std::vector<Case> cases{
        {"on-device catalogue voice",
         QStringLiteral("device-a"),
         QStringLiteral("vorela"),
         true,
         {QStringLiteral("device-a")}},
        {"system voice",
         QStringLiteral("espeak-ng:gmw/en-US"),
         QStringLiteral("system"),
         false,
         {QStringLiteral("espeak-ng:gmw/en-US")}},
        {"no stand-in found",
         QStringLiteral("cloud-other"),
         QStringLiteral("vorela"),
         false,
         {QStringLiteral("cloud-other")}},
        {"cloud-only voice",
         QStringLiteral("cloud-only"),
         QStringLiteral("vorela"),
         false,
         {QStringLiteral("device-b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio = std::make_shared<FakeAudioService>();
        logs = std::make_shared<fdn::testing::CapturedLogLines>();
        voiceId = c.voiceId;
        store = {{c.voiceId, testVoice(c.voiceId, c.provider)}};
        onDeviceCatalogue = c.inCatalogue ? QSet<QString>{c.voiceId} : QSet<QString>{};
        auto reconciler = make();
        reconcile(*reconciler, speech::TTSEngine::localML, true);
        settle();
        EXPECT_EQ(audio->voices, c.applied);
        ASSERT_EQ(logs->lines().size(), 1);
        if (c.voiceId == QStringLiteral("cloud-only")) {
            EXPECT_EQ(audio->voiceModes, std::vector<SynthesisMode>{SynthesisMode::localInference});
            EXPECT_TRUE(logs->lines().constFirst().endsWith(
                QStringLiteral("Substituted device-b for cloud-only on-device (playback only)")));
        } else {
            EXPECT_TRUE(audio->voiceModes.empty());
        }
    }
    // A stand-in already playing is not applied again; in on-device mode only the voice changes.
    voiceId = QStringLiteral("cloud-only");
    audio = std::make_shared<FakeAudioService>();
    audio->current = substitute;
    logs = std::make_shared<fdn::testing::CapturedLogLines>();
    auto reconciler = make();
    reconcile(*reconciler, speech::TTSEngine::localML, true);
    settle();
    EXPECT_TRUE(audio->voices.empty());
    EXPECT_TRUE(logs->lines().isEmpty());
    audio->current = nullptr;
    audio->mode = SynthesisMode::localInference;
    reconcile(*reconciler, speech::TTSEngine::localML, true);
    settle();
    EXPECT_EQ(audio->voices, std::vector<QString>{QStringLiteral("device-b")});
    EXPECT_TRUE(audio->voiceModes.empty());
}

TEST_F(VoiceIntentReconcilerTest, AChoiceChangedDuringTheDecisionAppliesNothing)
{
    store = {{QStringLiteral("voice-a"), testVoice(QStringLiteral("voice-a"))}};
    auto reconciler = make();
    duringDecision = [this] { voiceId = QStringLiteral("voice-b"); };
    reconcile(*reconciler, speech::TTSEngine::vorelaCloud, false);
    settle();
    voiceId = QStringLiteral("voice-a");
    duringDecision = [this] { engineRaw = 1; };
    reconcile(*reconciler, speech::TTSEngine::vorelaCloud, true);
    settle();
    EXPECT_TRUE(audio->voices.empty());
    EXPECT_TRUE(logs->lines().isEmpty());

    // Without verification a changed engine does not matter.
    engineRaw = 0;
    duringDecision = [this] { engineRaw = 1; };
    reconcile(*reconciler, speech::TTSEngine::vorelaCloud, false);
    settle();
    EXPECT_EQ(audio->voices, std::vector<QString>{QStringLiteral("voice-a")});
}

TEST_F(VoiceIntentReconcilerTest, RunsOneAfterAnotherInCallOrder)
{
    voiceId = QStringLiteral("cloud-only");
    store = {{voiceId, testVoice(voiceId)}};
    auto reconciler = make();
    EXPECT_FALSE(reconciler->tail().has_value());
    engineRaw = 1;
    reconcile(*reconciler, speech::TTSEngine::localML, false);
    runUntilIdle(clock);
    const auto firstTail = reconciler->tail();
    ASSERT_TRUE(firstTail.has_value());
    reconcile(*reconciler, speech::TTSEngine::vorelaCloud, false);
    runUntilIdle(clock);
    // The second waits for the first, which is still deciding.
    EXPECT_TRUE(audio->voices.empty());
    clock.advance(storeDelay);
    runUntilIdle(clock);
    EXPECT_EQ(audio->voices, std::vector<QString>{QStringLiteral("device-b")});
    clock.advance(storeDelay);
    runUntilIdle(clock);
    EXPECT_EQ(audio->voices, (std::vector<QString>{QStringLiteral("device-b"), QStringLiteral("cloud-only")}));
}

} // namespace
} // namespace vorela::readaloud
