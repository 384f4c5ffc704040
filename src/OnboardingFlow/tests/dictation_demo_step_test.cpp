// The dictation demo's state machine on scripted services and a fake clock: sequences of user
// actions, shortcut events and dictation states, the hint timers, the cooldown, the microphone
// overlay, focus changes and what leaving the screen stops.
#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/no_op_services.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"

#include "Foundation/testing/run.h"
#include "Platform/Keyboard/testing/session_kinds.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using namespace std::chrono_literals;
using ShortcutsKit::ShortcutAction;
using State = OnboardingDictationState;

class DictationDemoTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<OnboardingDictationDemoNodeViewModel> make()
    {
        DictationDemoEnvironment environment;
        environment.clock = &clock;
        environment.isMicrophoneAuthorized = [this] { return microphoneAuthorized; };
        environment.openMicrophoneSettings = [this] { ++settingsOpened; };
        return std::make_unique<OnboardingDictationDemoNodeViewModel>(
            [this](NodeFinishResult result) { finishes.push_back(result); },
            OnboardingAnalyticsContext{analytics, QStringLiteral("dictation_demo"), QStringLiteral("dictation_demo"),
                                       [] { return std::optional<QString>(); }},
            false, dictation, shortcuts, environment);
    }
    void wait(std::chrono::milliseconds duration)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(duration);
        fdn::testing::runUntilIdle(clock);
    }
    // On screen, in the chat window, with the field clicked.
    std::unique_ptr<OnboardingDictationDemoNodeViewModel> focusedInChat()
    {
        auto model = make();
        model->onAppear();
        fdn::testing::runUntilIdle(clock);
        model->advance();
        model->focusField();
        fdn::testing::runUntilIdle(clock);
        return model;
    }
    void hold(std::chrono::milliseconds duration)
    {
        shortcuts->sendDictation(ShortcutAction::holdStarted());
        wait(duration);
        shortcuts->sendDictation(ShortcutAction::holdEnded(std::chrono::duration<double>(duration).count()));
        fdn::testing::runUntilIdle(clock);
    }
    QStringList buttons() const
    {
        QStringList names;
        for (const auto& event : analytics->events)
            names.append(event.properties.value(QStringLiteral("button_name"), event.name));
        return names;
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedDictationService> dictation = std::make_shared<ScriptedDictationService>(clock);
    std::shared_ptr<ScriptedShortcutService> shortcuts = makeDictationDemoShortcutService(clock);
    std::vector<NodeFinishResult> finishes;
    bool microphoneAuthorized = true;
    int settingsOpened = 0;
};

// One user or service event of a sequence.
struct Step
{
    enum Kind { advance, focus, holdStart, holdEnd, tap, doubleTap, otherKeyHold, wait, state, windowFocus, goBack };
    Kind kind;
    int milliseconds = 0;
    State dictationState = {State::Idle{}};
    bool flag = false;
};

struct SequenceCase
{
    const char* name;
    std::vector<Step> steps;
    DemoInputState inputState;
    QString displayedText;
    std::size_t started;
    int cancels;
    int stops;
};

TEST_F(DictationDemoTest, SequencesOfEventsEndInTheirInputState)
{
    using S = Step;
    const State hello{State::Succeeded{QStringLiteral("Hello there")}};
    const SequenceCase cases[] = {
        {"a hold in the transition stage does nothing", {{S::holdStart}}, DemoInputState::prompt, {}, 0, 0, 0},
        {"a hold before the field is clicked does nothing",
         {{S::advance}, {S::holdStart}},
         DemoInputState::prompt,
         {},
         0,
         0,
         0},
        {"clicking the field waits for a hold", {{S::advance}, {S::focus}}, DemoInputState::idle, {}, 0, 0, 0},
        {"holding records", {{S::advance}, {S::focus}, {S::holdStart}}, DemoInputState::dictating, {}, 1, 0, 0},
        {"a hold of 0.99 s is cancelled",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::wait, 990}, {S::holdEnd}},
         DemoInputState::idle,
         {},
         1,
         1,
         0},
        {"a hold of 1 s is transcribed",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::wait, 1000}, {S::holdEnd}},
         DemoInputState::processing,
         {},
         1,
         0,
         1},
        {"the transcript shows once processing has ended",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::wait, 1500}, {S::holdEnd}, {S::wait, 900}},
         DemoInputState::finished,
         QStringLiteral("from the stop"),
         1,
         0,
         1},
        {"taps, double taps and other keys change nothing",
         {{S::advance}, {S::focus}, {S::tap}, {S::doubleTap}, {S::otherKeyHold}},
         DemoInputState::idle,
         {},
         0,
         0,
         0},
        {"a failure returns to waiting",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::state, 0, {State::Failed{QStringLiteral("no network")}}}},
         DemoInputState::idle,
         {},
         1,
         0,
         0},
        {"recording, idle, processing and an empty success change nothing",
         {{S::advance},
          {S::focus},
          {S::holdStart},
          {S::state, 0, {State::Recording{QStringLiteral("partial")}}},
          {S::state, 0, {State::Idle{}}},
          {S::state, 0, {State::Processing{}}},
          {S::state, 0, {State::Succeeded{QString()}}}},
         DemoInputState::dictating,
         {},
         1,
         0,
         0},
        {"a success while recording shows the text once recording ends",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::state, 0, hello}},
         DemoInputState::dictating,
         QStringLiteral("Hello there"),
         1,
         0,
         0},
        {"a denied microphone clears recording and ignores further holds",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::state, 0, {State::PermissionDenied{}}}, {S::holdStart}},
         DemoInputState::idle,
         {},
         1,
         0,
         0},
        {"a second hold during processing cancels the pending stop",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::wait, 1200}, {S::holdEnd}, {S::holdStart}},
         DemoInputState::dictating,
         {},
         2,
         1,
         1},
        {"switching windows aborts the dictation and asks for a click again",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::wait, 800}, {S::advance}},
         DemoInputState::prompt,
         {},
         1,
         1,
         0},
        {"losing focus while recording keeps the recording",
         {{S::advance}, {S::focus}, {S::holdStart}, {S::windowFocus, 0, {}, false}, {S::holdEnd}},
         DemoInputState::dictating,
         {},
         1,
         0,
         0},
        {"going back from the chat window starts it over",
         {{S::advance}, {S::focus}, {S::goBack}},
         DemoInputState::prompt,
         {},
         0,
         0,
         0},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        dictation = std::make_shared<ScriptedDictationService>(clock);
        dictation->stopText = QStringLiteral("from the stop");
        shortcuts = makeDictationDemoShortcutService(clock);
        auto model = make();
        model->onAppear();
        fdn::testing::runUntilIdle(clock);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case S::advance:
                model->advance();
                // Past the cooldown, so the next advance counts.
                clock.advance(800ms);
                break;
            case S::focus:
                model->focusField();
                break;
            case S::holdStart:
                shortcuts->sendDictation(ShortcutAction::holdStarted());
                break;
            case S::holdEnd:
                shortcuts->sendDictation(ShortcutAction::holdEnded(1));
                break;
            case S::tap:
                shortcuts->sendDictation(ShortcutAction::tap());
                break;
            case S::doubleTap:
                shortcuts->sendDictation(ShortcutAction::doubleTap());
                break;
            case S::otherKeyHold:
                shortcuts->send(ScriptedShortcutService::fnKeyCode, 1 << 19, ShortcutAction::holdStarted());
                shortcuts->send(0, 0, ShortcutAction::holdStarted());
                break;
            case S::wait:
                wait(std::chrono::milliseconds(step.milliseconds));
                break;
            case S::state:
                dictation->send(step.dictationState);
                break;
            case S::windowFocus:
                model->handleWindowFocusChange(step.flag);
                break;
            case S::goBack:
                model->goBack();
                break;
            }
            fdn::testing::runUntilIdle(clock);
        }
        EXPECT_EQ(model->inputState(), c.inputState);
        EXPECT_EQ(model->displayedText(), c.displayedText);
        EXPECT_EQ(dictation->startedApplications.size(), c.started);
        EXPECT_EQ(dictation->cancels, c.cancels);
        EXPECT_EQ(dictation->stops, c.stops);
        model->onDisappear();
    }
}

// A dictation whose words could not be transcribed says so, not that nothing was heard, and the
// field takes the next hold as a new try.
TEST_F(DictationDemoTest, AFailedDictationSaysWhyUntilTheNextHold)
{
    const QString why = QStringLiteral("The dictation could not be transcribed.");
    auto model = focusedInChat();
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    dictation->send({State::Failed{why}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->failureText(), why);
    EXPECT_EQ(model->inputState(), DemoInputState::idle);

    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->inputState(), DemoInputState::dictating);
    EXPECT_EQ(dictation->startedApplications.size(), 2u);
    EXPECT_TRUE(model->failureText().isEmpty());
    model->onDisappear();
}

TEST_F(DictationDemoTest, ADeniedMicrophoneShowsTheOverlayUntilDismissedOrGrantedOnReturn)
{
    auto model = focusedInChat();
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    dictation->send({State::PermissionDenied{}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->showMicPermissionError());
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(dictation->cancels, 0);

    model->grantMicrophonePermission();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("button_name")),
              QStringLiteral("grant_mic_permission"));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("demo_step")), QStringLiteral("slack"));

    // Back with the microphone still refused: the overlay stays.
    microphoneAuthorized = false;
    model->handleWindowFocusChange(true);
    EXPECT_TRUE(model->showMicPermissionError());
    // Granted meanwhile: it goes, and the focused field's idle hint is timed again.
    microphoneAuthorized = true;
    model->handleWindowFocusChange(true);
    EXPECT_FALSE(model->showMicPermissionError());
    wait(10s);
    EXPECT_TRUE(model->showIdleKeyboardHint());
}

TEST_F(DictationDemoTest, DismissingTheOverlayOfAnUnclickedFieldRestartsTheClickPrompt)
{
    auto model = make();
    model->onAppear();
    fdn::testing::runUntilIdle(clock);
    model->advance();
    dictation->send({State::PermissionDenied{}});
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(model->showMicPermissionError());
    wait(6s);
    EXPECT_FALSE(model->shouldWiggleField()) << "the prompt timer stops while the overlay shows";
    model->dismissMicPermissionError();
    EXPECT_FALSE(model->showMicPermissionError());
    wait(5s);
    EXPECT_TRUE(model->shouldWiggleField());
    model->dismissMicPermissionError();
    EXPECT_TRUE(model->shouldWiggleField()) << "dismissing a hidden overlay does nothing";
}

TEST_F(DictationDemoTest, ProcessingLastsAtLeastTheFloorFromTheStopRequest)
{
    struct Case
    {
        std::chrono::milliseconds stopTakes;
        std::chrono::milliseconds stillProcessingAt;
        std::chrono::milliseconds doneAt;
    };
    const Case cases[] = {{200ms, 850ms, 900ms}, {2000ms, 1950ms, 2000ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopTakes.count());
        dictation->stopText = QStringLiteral("Done.");
        dictation->stopDuration = c.stopTakes;
        auto model = focusedInChat();
        hold(1000ms);
        ASSERT_TRUE(model->isProcessing());
        wait(c.stillProcessingAt);
        EXPECT_TRUE(model->isProcessing());
        wait(c.doneAt - c.stillProcessingAt);
        EXPECT_FALSE(model->isProcessing());
        EXPECT_EQ(model->displayedText(), QStringLiteral("Done."));
        EXPECT_EQ(analytics->events.back().name, QStringLiteral("Text Inserted"));
        EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("demo_app")), QStringLiteral("slack"));
        EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("is_onboarding")), QStringLiteral("true"));
        model->onDisappear();
    }
}

TEST_F(DictationDemoTest, AnEmptyFinalTextLeavesTheFieldWaitingWithItsHintTimedAgain)
{
    auto model = focusedInChat();
    hold(1500ms);
    wait(900ms);
    EXPECT_EQ(model->inputState(), DemoInputState::idle);
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Text Inserted")));
    wait(9900ms);
    EXPECT_FALSE(model->showIdleKeyboardHint());
    wait(100ms);
    EXPECT_TRUE(model->showIdleKeyboardHint());
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->showIdleKeyboardHint());
}

TEST_F(DictationDemoTest, TheMailWindowNamesItsApplicationAndItsTextIsTracked)
{
    dictation->stopText = QStringLiteral("Hi Anna, the report is attached. Thanks");
    auto model = focusedInChat();
    clock.advance(800ms);
    model->advance();
    EXPECT_EQ(model->currentDemo(), DemoStep::email);
    EXPECT_EQ(model->subtitleKey(), std::optional<QString>(QStringLiteral("onboarding.demo.email.subtitle")));
    model->focusField();
    hold(1200ms);
    wait(900ms);
    ASSERT_EQ(dictation->startedApplications, std::vector<QString>({QStringLiteral("apple_mail")}));
    EXPECT_EQ(model->inputState(), DemoInputState::finished);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("demo_app")), QStringLiteral("apple_mail"));
}

TEST_F(DictationDemoTest, AdvanceHonoursTheCooldownAndFinishesTheNodeOnce)
{
    auto model = make();
    model->onAppear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->titleKey(), QStringLiteral("onboarding.demo.transition.title"));
    model->advance();
    clock.advance(500ms);
    model->advance();
    EXPECT_EQ(model->stage(), DemoStage::demo);
    EXPECT_EQ(model->currentDemo(), DemoStep::slack) << "refused within the cooldown";
    EXPECT_EQ(model->titleKey(), QStringLiteral("onboarding.demo.slack.title"));
    EXPECT_EQ(model->subtitleKey(), std::nullopt);
    clock.advance(300ms);
    model->advance();
    EXPECT_EQ(model->currentDemo(), DemoStep::email) << "0.8 s after the last accepted advance";
    clock.advance(800ms);
    model->advance();
    clock.advance(800ms);
    model->advance();
    EXPECT_EQ(finishes.size(), 1U);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    EXPECT_FALSE(finishes[0].updatedPersonalization);
    EXPECT_EQ(buttons(),
              QStringList({QStringLiteral("start_demo"), QStringLiteral("advance"), QStringLiteral("advance_demo"),
                           QStringLiteral("Onboarding Screen Result"), QStringLiteral("advance")}));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("suppressed_reason")),
              QStringLiteral("repeat_within_cooldown"));
    EXPECT_EQ(analytics->events[0].properties.size(), analytics->events[1].properties.size() - 2)
        << "start_demo carries no demo step";
    EXPECT_EQ(analytics->events[3].properties.value(QStringLiteral("result")), QStringLiteral("demo_completed"));
    EXPECT_EQ(analytics->events[4].properties.value(QStringLiteral("suppressed_reason")),
              QStringLiteral("already_finished"));

    // Shown again: it can finish again, and nothing restarts on focus before that.
    model->handleWindowFocusChange(true);
    EXPECT_EQ(shortcuts->starts, 1);
    model->onAppear();
    EXPECT_EQ(model->stage(), DemoStage::transition);
    model->advance();
    clock.advance(800ms);
    model->advance();
    clock.advance(800ms);
    model->advance();
    EXPECT_EQ(finishes.size(), 2U);
}

TEST_F(DictationDemoTest, ThePromptWigglesAtFiveSecondsAndTheTooltipFollowsAtTenAndAHalf)
{
    struct Case
    {
        const char* name;
        std::optional<std::chrono::milliseconds> focusAt;
        bool wiggles;
        bool tooltip;
    };
    const Case cases[] = {
        {"untouched", std::nullopt, true, true},
        {"clicked within 5 s", 4900ms, false, false},
        {"clicked between 5 and 10.5 s", 7000ms, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make();
        model->onAppear();
        fdn::testing::runUntilIdle(clock);
        model->advance();
        bool sawWiggle = false;
        QObject::connect(model.get(), &OnboardingDictationDemoNodeViewModel::shouldWiggleFieldChanged,
                         [&] { sawWiggle = sawWiggle || model->shouldWiggleField(); });
        if (c.focusAt) {
            wait(*c.focusAt);
            model->focusField();
        }
        wait(11000ms);
        EXPECT_EQ(sawWiggle, c.wiggles);
        EXPECT_EQ(model->showPromptTooltip(), c.tooltip);
        EXPECT_EQ(model->shouldWiggleField(), c.wiggles && !c.focusAt);
        model->onDisappear();
    }
}

TEST_F(DictationDemoTest, TheTooltipIsNotDueBeforeTenAndAHalfSeconds)
{
    auto model = make();
    model->onAppear();
    model->advance();
    wait(10400ms);
    EXPECT_TRUE(model->shouldWiggleField());
    EXPECT_FALSE(model->showPromptTooltip());
    wait(100ms);
    EXPECT_TRUE(model->showPromptTooltip());
    // Clicking the field takes both hints down at once.
    model->focusField();
    EXPECT_FALSE(model->showPromptTooltip());
    EXPECT_FALSE(model->shouldWiggleField());
}

TEST_F(DictationDemoTest, TheIdleHintRestartsOnlyWhileTheFocusedFieldWaits)
{
    auto model = make();
    model->onAppear();
    fdn::testing::runUntilIdle(clock);
    model->resumeIdleHintTimer();
    wait(11s);
    EXPECT_FALSE(model->showIdleKeyboardHint()) << "not in the introduction";

    model->advance();
    clock.advance(1s);
    model->focusField();
    wait(9s);
    model->resumeIdleHintTimer();
    wait(9s);
    EXPECT_FALSE(model->showIdleKeyboardHint()) << "the wait began anew";
    wait(1s);
    EXPECT_TRUE(model->showIdleKeyboardHint());
    QSignalSpy changes(model.get(), &OnboardingDictationDemoNodeViewModel::showIdleKeyboardHintChanged);
    model->dismissIdleKeyboardHint();
    model->dismissIdleKeyboardHint();
    EXPECT_EQ(changes.count(), 1);

    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    model->resumeIdleHintTimer();
    wait(11s);
    EXPECT_FALSE(model->showIdleKeyboardHint()) << "not while recording";
}

TEST_F(DictationDemoTest, FocusChangesPauseAndResumeOnlyTheShortcut)
{
    auto model = focusedInChat();
    EXPECT_EQ(shortcuts->starts, 1);
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    model->handleWindowFocusChange(false);
    EXPECT_EQ(shortcuts->stopsListening, 1);
    dictation->sendLevel(0.5F);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->audioLevel(), 0.5F) << "levels keep coming while the window is away";
    shortcuts->sendDictation(ShortcutAction::holdEnded(3));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isRecording());
    EXPECT_EQ(dictation->cancels, 0);

    model->handleWindowFocusChange(true);
    EXPECT_EQ(shortcuts->starts, 2);
    wait(1000ms);
    shortcuts->sendDictation(ShortcutAction::holdEnded(3));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isProcessing()) << "the new loop follows the shortcut";
}

TEST_F(DictationDemoTest, LevelsFollowOnlyARecordingAndNeverCarryNonFiniteValues)
{
    auto model = focusedInChat();
    QSignalSpy changes(model.get(), &OnboardingDictationDemoNodeViewModel::audioLevelChanged);
    dictation->sendLevel(0.3F);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->audioLevel(), 0.0F);
    EXPECT_EQ(changes.count(), 0);
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    for (const float level :
         {0.02F, 0.02F, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.04F})
        dictation->sendLevel(level);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(changes.count(), 3) << "0.02, 0 for the non-finite pair, 0.04";
    EXPECT_EQ(model->audioLevel(), 0.04F);
    EXPECT_EQ(model->levelMeter()->averagePower(), double(0.04F));
}

TEST_F(DictationDemoTest, LeavingStopsTheDictationAndAPendingStopNeverReachesTheField)
{
    dictation->stopText = QStringLiteral("late text");
    dictation->stopDuration = 500ms;
    auto model = focusedInChat();
    hold(1000ms);
    ASSERT_TRUE(model->hasPendingStop());
    model->onDisappear();
    EXPECT_EQ(dictation->cancels, 1);
    EXPECT_EQ(shortcuts->stopsListening, 1);
    EXPECT_FALSE(model->isProcessing());
    wait(2s);
    EXPECT_TRUE(model->displayedText().isEmpty());
    EXPECT_FALSE(model->showPromptTooltip());
    EXPECT_FALSE(model->showIdleKeyboardHint());

    // Gone with a stop under way: its end touches nothing, and the recorder is told to stop.
    auto second = focusedInChat();
    hold(1000ms);
    ASSERT_TRUE(second->hasPendingStop());
    const int cancelsBefore = dictation->cancels;
    second.reset();
    EXPECT_EQ(dictation->cancels, cancelsBefore + 1);
    wait(20s);
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Text Inserted")));
}

TEST_F(DictationDemoTest, OnNoOpServicesTheDemoWalksThroughWithTheDefaultShortcut)
{
    auto model = std::make_unique<OnboardingDictationDemoNodeViewModel>(
        [this](NodeFinishResult result) { finishes.push_back(result); },
        OnboardingAnalyticsContext{analytics, QStringLiteral("demo"), QStringLiteral("dictation_demo"), {}}, true,
        std::make_shared<NoOpDictationService>(), std::make_shared<NoOpShortcutService>(),
        DictationDemoEnvironment{.clock = &clock, .isMicrophoneAuthorized = {}, .openMicrophoneSettings = {}});
    EXPECT_EQ(model->displayKeys(), QStringList({QStringLiteral("fn")}));
    model->onAppear();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(model->currentSetting());
    EXPECT_EQ(model->currentSetting()->keyCombo->keyCode(), 63);
    EXPECT_FALSE(model->displayKeys().isEmpty());
    model->advance();
    clock.advance(1s);
    model->advance();
    clock.advance(1s);
    model->advance();
    EXPECT_EQ(finishes.size(), 1U);
    EXPECT_TRUE(model->hasPreviouslyCompleted());
}

TEST_F(DictationDemoTest, TheHintNamesTheKeysThatWorkInThisSessionOrTheCommandToBindThere)
{
    namespace session = Platform::Keyboard::testing;
    const session::ShownInSession cases[] = {
        {session::x11Session, {"Ctrl", "Alt", "Space"}, {}},
        {session::kdeReboundSession, {"Shift", "Super", "A"}, {}},
        {session::swaySession,
         {},
         QStringLiteral(
             "To dictate, bind \u201cvorela --action dictate-toggle\u201d to a key in sway's configuration")},
    };
    shortcuts->current = {ShortcutsKit::ShortcutActivationType::hold,
                          ShortcutsKit::KeyCombo::make(49, 0x1800),
                          false,
                          {ShortcutsKit::ShortcutActivationType::hold}};
    for (const auto& c : cases) {
        const session::PlayedSession played(c.session, {{49, 0x1800}});
        shortcuts->keyboard = played.keyboard();
        auto model = make();
        model->onAppear();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->displayKeys(), c.keys) << c.session.name;
        EXPECT_EQ(model->bindText(), c.bind) << c.session.name;
    }
}

TEST_F(DictationDemoTest, TheBuilderMakesTheDemoOnceAndHandsItTheBackAction)
{
    OnboardingNodeViewBuilder::Services services;
    services.clock = &clock;
    services.analyticsService = analytics;
    services.dictationService = dictation;
    OnboardingNodeViewBuilder builder(services);
    ScreenNode node;
    node.identifier = QStringLiteral("dictation_demo");
    node.screenType = ScreenNodeType::dictationDemo;
    int backs = 0;
    auto view = builder.makeNodeView(
        node, {}, [&] { ++backs; }, {}, false);
    EXPECT_EQ(view->viewType(), QStringLiteral("OnboardingDictationDemoNodeView"));
    ASSERT_TRUE(qobject_cast<OnboardingDictationDemoNodeViewModel*>(view->viewModel()));
    view->back();
    EXPECT_EQ(backs, 1);
    auto again = builder.makeNodeView(node, {}, {}, {}, true);
    EXPECT_EQ(again->viewModel(), view->viewModel());
    EXPECT_FALSE(again->hasBack());
}

} // namespace
