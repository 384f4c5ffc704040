// The read-aloud practice and its ready screen on scripted services and the fake clock: selections and
// steps, shortcut events resolved against the loaded setting, reading with the spoken word, the
// pill's controls, hints, the demonstration highlight and the one result per visit.
#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/Screens/listening_ready_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_read_aloud_services.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using namespace std::chrono_literals;
using ShortcutsKit::ShortcutAction;
using ShortcutsKit::ShortcutEvent;

const QString passage = QStringLiteral("Vorela reads any text aloud. Select a sentence and press the shortcut.");

class ListeningDemoTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<OnboardingListeningDemoNodeViewModel> make(bool previouslyCompleted = false,
                                                               QString sample = passage)
    {
        return std::make_unique<OnboardingListeningDemoNodeViewModel>(
            [this](NodeFinishResult result) { finishes.push_back(result); },
            OnboardingAnalyticsContext{
                analytics, QStringLiteral("listening_demo"), QStringLiteral("listening_demo"), {}},
            shortcuts, observability, reading, QStringLiteral("voice-1"), previouslyCompleted, std::move(sample),
            std::function<void()>{}, &clock);
    }
    std::unique_ptr<OnboardingListeningDemoNodeViewModel> shown(bool previouslyCompleted = false,
                                                                QString sample = passage)
    {
        auto model = make(previouslyCompleted, std::move(sample));
        model->onAppear(QStringLiteral("voice-1"));
        fdn::testing::runUntilIdle(clock);
        return model;
    }

    ShortcutEvent event(ShortcutAction action, qint64 originMs = 1000, std::optional<int> keyCode = std::nullopt,
                        QString id = {})
    {
        return shortcutEvent(shortcuts->listeningSetting, action, originMs, keyCode, std::move(id));
    }
    void press(qint64 originMs = 1000)
    {
        shortcuts->send(event(ShortcutAction::tap(), originMs));
        fdn::testing::runUntilIdle(clock);
    }
    void say(SpeechState state)
    {
        reading->send(std::move(state));
        fdn::testing::runUntilIdle(clock);
    }
    static QString stringAttribute(const OnboardingShortcutObservation& observation, const char* key)
    {
        const auto value = observation.attributes.value(QString::fromLatin1(key)).value;
        const auto* text = std::get_if<QString>(&value);
        return text ? *text : QString();
    }
    static std::optional<bool> boolAttribute(const OnboardingShortcutObservation& observation, const char* key)
    {
        if (!observation.attributes.contains(QString::fromLatin1(key)))
            return std::nullopt;
        const auto value = observation.attributes.value(QString::fromLatin1(key)).value;
        const auto* flag = std::get_if<bool>(&value);
        return flag ? std::optional(*flag) : std::nullopt;
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedShortcutService> shortcuts = makeReadAloudShortcutService(clock);
    std::shared_ptr<RecordingShortcutObservability> observability = std::make_shared<RecordingShortcutObservability>();
    std::shared_ptr<ScriptedReadingService> reading = std::make_shared<ScriptedReadingService>();
    std::vector<NodeFinishResult> finishes;
};

TEST(ListeningDemoValues, TextLengthBucketsCountCharactersNotUnits)
{
    const struct
    {
        QString text;
        const char* bucket;
    } cases[] = {
        {QString(), "zero"},
        {QString(32, QLatin1Char('a')), "1_32"},
        {QString(33, QLatin1Char('a')), "33_128"},
        {QString(128, QLatin1Char('a')), "33_128"},
        {QString(129, QLatin1Char('a')), "129_512"},
        {QString(512, QLatin1Char('a')), "129_512"},
        {QString(513, QLatin1Char('a')), "513_plus"},
        // 32 emoji are 64 UTF-16 units; e + combining acute is one character.
        {QString::fromUtf8("😀").repeated(32), "1_32"},
        {QString::fromUtf8("e\u0301").repeated(33), "33_128"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textLengthBucket(c.text), QString::fromLatin1(c.bucket)) << c.text.size();
}

TEST_F(ListeningDemoTest, AppearingResetsTheVisitStartsListeningAndLoadsTheSetting)
{
    shortcuts->settingDelay = 250ms;
    auto model = make();
    model->onAppear(QString());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(shortcuts->calls, QStringList{QStringLiteral("startListening")});
    EXPECT_FALSE(model->hasShortcutSetting());
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->hasShortcutSetting());
    EXPECT_EQ(model->shortcutKeys(), shortcuts->listeningSetting.keyCombo->displayComponents(*shortcuts->labels));
    EXPECT_EQ(observability->phases(),
              (QStringList{"appeared", "listener_started", "listener_task_started", "setting_load_started",
                           "setting_loaded"}));
    const auto loaded = *observability->last(QStringLiteral("setting_loaded"));
    EXPECT_EQ(loaded.attributes.value(QStringLiteral("shortcut.setting_load_duration_ms")).value,
              (std::variant<QString, std::int64_t, double, bool>(std::int64_t{250})));
    EXPECT_EQ(stringAttribute(loaded, "shortcut.setting.activation_type"), QStringLiteral("tap"));
    EXPECT_EQ(boolAttribute(*observability->last(QStringLiteral("appeared")), "tts.voice_present"), false);
    EXPECT_TRUE(model->voiceID().isEmpty());
}

TEST_F(ListeningDemoTest, SelectionsMoveBetweenTheFirstTwoSteps)
{
    struct Selection
    {
        QString text;
        int offset;
        const char* step;
        const char* selected;
    };
    const std::vector<Selection> sequence = {
        {QStringLiteral("  \n "), 3, "selectText", ""},
        {QStringLiteral("Select a sentence"), 29, "pressShortcut", "Select a sentence"},
        // The same words elsewhere only move the start.
        {QStringLiteral("Select a sentence"), 40, "pressShortcut", "Select a sentence"},
        {QString(), 0, "selectText", ""},
    };
    auto model = shown();
    const qsizetype before = observability->entries.size();
    for (const Selection& s : sequence) {
        model->handleSelectionChanged(s.text, s.offset);
        EXPECT_EQ(model->stepName(), QString::fromLatin1(s.step)) << s.offset;
        EXPECT_EQ(model->selectedText(), QString::fromLatin1(s.selected)) << s.offset;
    }
    QStringList after;
    for (auto i = before; i < static_cast<qsizetype>(observability->entries.size()); ++i)
        after << observability->entries[i].observation.phase;
    EXPECT_EQ(after, (QStringList{"selection_changed", "selection_changed"}));
}

TEST_F(ListeningDemoTest, ShortcutEventsResolveAgainstTheLoadedSetting)
{
    struct Case
    {
        const char* name;
        ShortcutAction action;
        std::optional<int> keyCode;
        QString id;
        const char* outcome;
        const char* reason;
        bool reads;
    };
    const Case cases[] = {
        {"modifier only", ShortcutAction::tap(), std::nullopt, QStringLiteral("modifier_opt"), "ignored",
         "modifier_only", false},
        {"other key", ShortcutAction::tap(), 11, {}, "ignored", "combo_mismatch", false},
        {"double tap", ShortcutAction::doubleTap(), std::nullopt, {}, "ignored", "unsupported_action", false},
        {"hold start", ShortcutAction::holdStarted(), std::nullopt, {}, "matched", "", false},
        {"tap", ShortcutAction::tap(), std::nullopt, {}, "matched", "", true},
        {"hold end", ShortcutAction::holdEnded(0.8), std::nullopt, {}, "matched", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reading->calls.clear();
        auto model = shown();
        model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
        shortcuts->send(event(c.action, 1000, c.keyCode, c.id));
        fdn::testing::runUntilIdle(clock);
        const auto resolved = observability->last(QStringLiteral("event:resolved"));
        ASSERT_TRUE(resolved);
        EXPECT_EQ(stringAttribute(*resolved, "shortcut.outcome"), QString::fromLatin1(c.outcome));
        EXPECT_EQ(stringAttribute(*resolved, "shortcut.ignored_reason"), QString::fromLatin1(c.reason));
        EXPECT_EQ(stringAttribute(*resolved, "onboarding.selected_text_bucket"), QStringLiteral("1_32"));
        EXPECT_EQ(reading->calls.contains(QStringLiteral("speak:Select a sentence|voice-1")), c.reads);
        EXPECT_EQ(model->stepName(), c.reads ? QStringLiteral("playing") : QStringLiteral("pressShortcut"));
        model->onDisappear();
    }
}

TEST_F(ListeningDemoTest, AHoldPressesTheKeysAndASecondDeliveryOfThePressIsIgnored)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    shortcuts->send(event(ShortcutAction::holdStarted(), 2000));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isShortcutPressed());
    shortcuts->send(event(ShortcutAction::holdEnded(0.5), 2000));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->isShortcutPressed());
    EXPECT_EQ(reading->calls.count(QStringLiteral("speak:Select a sentence|voice-1")), 1);

    shortcuts->send(event(ShortcutAction::holdStarted(), 2000));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isShortcutPressed());
    shortcuts->send(event(ShortcutAction::holdEnded(0.5), 2000));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->isShortcutPressed());
    EXPECT_EQ(stringAttribute(*observability->last(QStringLiteral("event:resolved")), "shortcut.ignored_reason"),
              QStringLiteral("duplicate_press_event"));
    EXPECT_EQ(reading->calls.count(QStringLiteral("speak:Select a sentence|voice-1")), 1);
}

TEST_F(ListeningDemoTest, PressesBeforeTheSettingLoadsWaitAndOnlyTheNewestIsReplayed)
{
    shortcuts->settingDelay = 2s;
    auto model = make();
    model->onAppear(QStringLiteral("voice-1"));
    fdn::testing::runUntilIdle(clock);
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    shortcuts->send(event(ShortcutAction::tap(), 1000));
    shortcuts->send(event(ShortcutAction::tap(), 1500));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(observability->phases().count(QStringLiteral("event:deferred")), 2);
    EXPECT_EQ(
        boolAttribute(*observability->last(QStringLiteral("event:deferred")), "shortcut.pending_event_overwritten"),
        true);
    EXPECT_EQ(stringAttribute(*observability->last(QStringLiteral("event:deferred")), "shortcut.ignored_reason"),
              QStringLiteral("setting_not_loaded"));
    EXPECT_TRUE(reading->calls.filter(QStringLiteral("speak:")).isEmpty());

    clock.advance(2s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(observability->phases().count(QStringLiteral("event:pending_replayed")), 1);
    EXPECT_EQ(reading->calls.filter(QStringLiteral("speak:")).size(), 1);
    EXPECT_EQ(model->step(), ListeningDemoStep::playing);
}

TEST_F(ListeningDemoTest, LeavingWhileTheSettingLoadsDropsTheWaitingPress)
{
    shortcuts->settingDelay = 2s;
    auto model = make();
    model->onAppear(QStringLiteral("voice-1"));
    fdn::testing::runUntilIdle(clock);
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    shortcuts->send(event(ShortcutAction::tap(), 1000));
    fdn::testing::runUntilIdle(clock);
    model->onDisappear();
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(reading->calls.filter(QStringLiteral("speak:")).isEmpty());
    EXPECT_FALSE(observability->phases().contains(QStringLiteral("setting_loaded")));
}

TEST_F(ListeningDemoTest, ReadingShowsThePillAndHighlightsTheSpokenWordFromTheSelectionStart)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 10);
    press();
    EXPECT_TRUE(model->showListeningPill());
    EXPECT_TRUE(model->isBuffering());
    EXPECT_FALSE(model->isPlaybackActive());
    EXPECT_EQ(observability->phases().last(), QStringLiteral("tts_requested"));

    say(ScriptedReadingService::playing(3, 5));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{13, 18}));
    EXPECT_EQ(model->wordHighlightStart(), 13);
    EXPECT_EQ(model->wordHighlightLength(), 5);
    EXPECT_FALSE(model->isBuffering());
    EXPECT_TRUE(model->isPlaybackActive());
    EXPECT_TRUE(model->hasCompletedDemo());
    say(SpeechState{SpeechState::Playing{}});
    EXPECT_FALSE(model->highlightedWordRange());
    EXPECT_EQ(analytics->names(), QStringList{QStringLiteral("Listening Started")});

    // Seconds count only audible playback.
    clock.advance(2s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->playbackSeconds(), 2);
    say(SpeechState{SpeechState::Paused{}});
    EXPECT_TRUE(model->isPausedMidPlayback());
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->playbackSeconds(), 2);

    say(SpeechState{SpeechState::Finished{}});
    EXPECT_EQ(model->step(), ListeningDemoStep::finished);
    EXPECT_TRUE(model->showListeningPill());
    EXPECT_FALSE(model->isPlaybackActive());
    EXPECT_FALSE(model->isPausedMidPlayback());
    EXPECT_EQ(analytics->names(), (QStringList{"Listening Started", "Listening Finished"}));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("is_onboarding")), QStringLiteral("true"));
}

TEST_F(ListeningDemoTest, AFinishedStateBeforeAnyPlayingStateChangesNothing)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    say(SpeechState{SpeechState::Finished{}});
    EXPECT_EQ(model->step(), ListeningDemoStep::playing);
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(ListeningDemoTest, WithoutAudioBufferingEndsAfterOneSecondAndTheCounterStays)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    clock.advance(999ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isBuffering());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->isBuffering());
    EXPECT_TRUE(model->isPlaybackActive());
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->playbackSeconds(), 0);
}

TEST_F(ListeningDemoTest, TheShortcutDuringReadingIsDroppedWhileBufferingThenPausesAndResumes)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press(1000);
    press(2000);
    EXPECT_EQ(stringAttribute(*observability->last(QStringLiteral("activation_dropped")), "shortcut.ignored_reason"),
              QStringLiteral("buffering"));
    say(ScriptedReadingService::playing(0, 6));
    reading->calls.clear();
    press(3000);
    EXPECT_TRUE(observability->phases().contains(QStringLiteral("shortcut_paused_playback")));
    EXPECT_TRUE(model->isPausedMidPlayback());
    press(4000);
    EXPECT_TRUE(observability->phases().contains(QStringLiteral("shortcut_resumed_playback")));
    EXPECT_TRUE(model->isPlaybackActive());
    EXPECT_EQ(reading->calls, (QStringList{"pause", "resume"}));
    EXPECT_EQ(model->step(), ListeningDemoStep::playing);
}

TEST_F(ListeningDemoTest, WithNothingSelectedTheShortcutRereadsOnlyAfterAFinishedReading)
{
    auto model = shown();
    press(1000);
    EXPECT_EQ(stringAttribute(*observability->last(QStringLiteral("activation_dropped")), "shortcut.ignored_reason"),
              QStringLiteral("empty_selection"));
    EXPECT_TRUE(model->showSelectTextNudge());
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->showSelectTextNudge());

    model->handleSelectionChanged(QStringLiteral("a sentence"), 36);
    press(2000);
    say(ScriptedReadingService::playing(0, 1));
    say(SpeechState{SpeechState::Finished{}});
    // The selection is gone (the word highlight cleared it); the finished step reads it again.
    model->handleSelectionChanged(QString(), 0);
    EXPECT_EQ(model->step(), ListeningDemoStep::finished);
    reading->calls.clear();
    press(3000);
    EXPECT_EQ(reading->calls, (QStringList{"speak:a sentence|voice-1"}));
    say(ScriptedReadingService::playing(2, 8));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{38, 46}));
}

TEST_F(ListeningDemoTest, ThePillControlsPauseResumeRereadAndClose)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    say(ScriptedReadingService::playing(0, 6));
    say(SpeechState{SpeechState::Finished{}});
    reading->calls.clear();
    const int subscriptions = reading->subscriptions;

    model->togglePlayback();
    EXPECT_EQ(reading->calls, QStringList{QStringLiteral("speak:Select a sentence|voice-1")});
    EXPECT_FALSE(model->isBuffering());
    EXPECT_TRUE(model->isPlaybackActive());
    EXPECT_EQ(reading->subscriptions, subscriptions + 1);
    EXPECT_EQ(model->step(), ListeningDemoStep::finished);
    model->togglePlayback();
    model->togglePlayback();
    EXPECT_EQ(reading->calls.mid(1), (QStringList{"pause", "resume"}));

    model->closeListeningPill();
    EXPECT_FALSE(model->showListeningPill());
    EXPECT_EQ(model->step(), ListeningDemoStep::pressShortcut);
    EXPECT_EQ(reading->calls.last(), QStringLiteral("stop"));
    // The old reading's states no longer reach the model.
    say(ScriptedReadingService::playing(0, 6));
    EXPECT_FALSE(model->highlightedWordRange());
}

TEST_F(ListeningDemoTest, ANewSelectionDuringReadingStopsIt)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    say(ScriptedReadingService::playing(0, 6));
    reading->calls.clear();
    model->handleSelectionChanged(QStringLiteral("press the shortcut"), 51);
    EXPECT_EQ(reading->calls, QStringList{QStringLiteral("stop")});
    EXPECT_FALSE(model->showListeningPill());
    EXPECT_EQ(model->step(), ListeningDemoStep::pressShortcut);
}

TEST_F(ListeningDemoTest, TheDemonstrationHighlightGrowsOverTheFirstSentenceOncePerVisit)
{
    struct Case
    {
        QString sample;
        std::vector<int> lengths;
    };
    std::vector<int> hundred;
    for (int i = 1; i <= 48; ++i)
        hundred.push_back(static_cast<int>(std::lround(i * 100.0 / 48)));
    const Case cases[] = {
        {QString(99, QLatin1Char('w')) + QStringLiteral(". Next"), hundred},
        {QStringLiteral(". Starts with a stop"), {1}},
        {QStringLiteral("abc"), {1, 2, 3}},
        {QString(130, QLatin1Char('w')), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample.left(12).toStdString());
        auto model = shown(false, c.sample);
        std::vector<int> seen;
        QObject::connect(model.get(), &OnboardingListeningDemoNodeViewModel::ghostHighlightChanged, [&] {
            if (model->ghostHighlight())
                seen.push_back(model->ghostHighlightLength());
        });
        model->startGhostHighlight();
        model->startGhostHighlight();
        fdn::testing::runUntilIdle(clock);
        for (int i = 0; i < 200 && clock.advanceToNextDeadline(); ++i) {
            fdn::testing::runUntilIdle(clock);
            if (!model->ghostHighlight() && !seen.empty())
                break;
        }
        if (!c.lengths.empty()) {
            EXPECT_EQ(seen, c.lengths);
        } else {
            // Without ". " the first 120 units, reached in 48 steps.
            ASSERT_EQ(seen.size(), 48u);
            EXPECT_EQ(seen.back(), 120);
        }
        EXPECT_FALSE(model->ghostHighlight());
        model->onDisappear();
    }
}

TEST_F(ListeningDemoTest, TheIdleHintWaitsTwelveSecondsInTheFirstStepUnlessCompletedBefore)
{
    for (const bool previouslyCompleted : {false, true}) {
        SCOPED_TRACE(previouslyCompleted);
        auto model = shown(previouslyCompleted, QString());
        model->startGhostHighlight();
        fdn::testing::runUntilIdle(clock);
        clock.advance(11s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_FALSE(model->showIdleKeyboardHint());
        clock.advance(1s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->showIdleKeyboardHint(), !previouslyCompleted);

        // Hovering the info symbol hides it and starts the wait again.
        model->dismissKeyboardHint();
        EXPECT_FALSE(model->showIdleKeyboardHint());
        fdn::testing::runUntilIdle(clock);
        clock.advance(12s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->showIdleKeyboardHint(), !previouslyCompleted);
        model->onDisappear();
    }
}

TEST_F(ListeningDemoTest, TheResultIsReportedOnceAVisitAndListeningStaysOffAfterwards)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    reading->calls.clear();
    model->completeDemo();
    model->completeDemo();
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    EXPECT_FALSE(finishes[0].updatedPersonalization);
    EXPECT_EQ(reading->calls, QStringList{QStringLiteral("stop")});
    ASSERT_EQ(analytics->names(), (QStringList{"Onboarding Screen Result", "Onboarding Button Clicked"}));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")),
              QStringLiteral("listening_demo_completed"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("step")), QStringLiteral("playing"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("suppressed_reason")),
              QStringLiteral("already_finished"));

    shortcuts->calls.clear();
    model->handleFocusChange(true);
    EXPECT_TRUE(shortcuts->calls.isEmpty());
    model->handleFocusChange(false);
    EXPECT_EQ(shortcuts->calls, QStringList{QStringLiteral("stopListening")});

    // A new visit starts over and may report again.
    model->onAppear(QStringLiteral("voice-1"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->step(), ListeningDemoStep::selectText);
    model->completeDemo();
    EXPECT_EQ(finishes.size(), 2u);
}

TEST_F(ListeningDemoTest, FocusLostStopsShortcutsAndFocusBackResumesThem)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    model->handleFocusChange(false);
    shortcuts->send(event(ShortcutAction::tap(), 1000));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(reading->calls.filter(QStringLiteral("speak:")).isEmpty());
    model->handleFocusChange(true);
    press(2000);
    EXPECT_EQ(reading->calls.filter(QStringLiteral("speak:")).size(), 1);
    EXPECT_EQ(shortcuts->calls, (QStringList{"startListening", "stopListening", "startListening"}));
}

TEST_F(ListeningDemoTest, LeavingMidReadingStopsItAndAModelGoneLeavesNoTaskBehind)
{
    auto model = shown();
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press();
    say(ScriptedReadingService::playing(0, 6));
    reading->calls.clear();
    model->onDisappear();
    EXPECT_EQ(reading->calls, QStringList{QStringLiteral("stop")});
    EXPECT_FALSE(model->showListeningPill());
    EXPECT_EQ(shortcuts->calls.last(), QStringLiteral("stopListening"));
    EXPECT_EQ(observability->phases().last(), QStringLiteral("disappeared"));

    // Reading again, then the model goes: nothing more reaches the services.
    model->onAppear(QStringLiteral("voice-1"));
    fdn::testing::runUntilIdle(clock);
    model->handleSelectionChanged(QStringLiteral("Select a sentence"), 29);
    press(5000);
    model->startGhostHighlight();
    model.reset();
    const qsizetype recorded = observability->entries.size();
    reading->calls.clear();
    say(ScriptedReadingService::playing(0, 6));
    press(6000);
    clock.advance(30s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(observability->entries.size(), static_cast<std::size_t>(recorded));
    EXPECT_TRUE(reading->calls.isEmpty());
}

} // namespace

namespace {

TEST(ListeningReadyStep, EveryNextReportsTheResultAndFinishes)
{
    auto analytics = std::make_shared<OnboardingFlow::testing::RecordingAnalyticsService>();
    int finishes = 0;
    OnboardingFlow::OnboardingListeningReadyNodeViewModel model(
        {analytics, QStringLiteral("listening_ready"), QStringLiteral("listening_ready"), {}},
        [&](OnboardingFlow::NodeFinishResult result) {
        EXPECT_FALSE(result.overrideNextNodeID);
        EXPECT_FALSE(result.updatedPersonalization);
        ++finishes;
        });
    model.completeStep();
    model.completeStep();
    EXPECT_EQ(finishes, 2);
    ASSERT_EQ(analytics->names(), (QStringList{"Onboarding Screen Result", "Onboarding Screen Result"}));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")),
              QStringLiteral("listening_ready_continue"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("screen_type")), QStringLiteral("listening_ready"));
}

} // namespace
