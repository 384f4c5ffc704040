// The screenshot practice's view model on scripted services: the sample text's words and their
// compared form, shortcut events against the stored combination, each run's result, the spoken
// word matched forward through the sample text, Continue and leaving.
#include "OnboardingFlow/Screens/screenshot_demo_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_read_aloud_services.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using Model = OnboardingScreenshotDemoNodeViewModel;
using ShortcutsKit::ShortcutAction;

TEST(ScreenshotDemoWords, WordsKeepTheirOwnOccurrenceAndPunctuation)
{
    const QString text = QStringLiteral("  The cat,\n\nthe  cat — ran. ");
    const QList<Model::TokenizedWord> expected = {
        {QStringLiteral("The"), 2, 3},  {QStringLiteral("cat,"), 6, 4},  {QStringLiteral("the"), 12, 3},
        {QStringLiteral("cat"), 17, 3}, {QString::fromUtf8("—"), 21, 1}, {QStringLiteral("ran."), 23, 4},
    };
    EXPECT_EQ(Model::makeSampleWords(text), expected);
    EXPECT_TRUE(Model::makeSampleWords(QStringLiteral(" \n\t ")).isEmpty());
}

TEST(ScreenshotDemoWords, TheComparedFormKeepsLettersNumbersAndDashes)
{
    const struct
    {
        QString word;
        QString normalized;
    } cases[] = {
        {QStringLiteral("Don't"), QStringLiteral("dont")},
        {QStringLiteral("well-known,"), QStringLiteral("well-known")},
        {QString::fromUtf8("—"), QStringLiteral("-")},
        {QStringLiteral("\"Hello!\""), QStringLiteral("hello")},
        {QString::fromUtf8("Café"), QString::fromUtf8("café")},
        {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("e\u0301t\u00e9")},
        {QStringLiteral("42%"), QStringLiteral("42")},
        {QStringLiteral("..."), QString()},
        {QString::fromUtf8("😀"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Model::normalizedWord(c.word), c.normalized) << c.word.toStdString();
}

class ScreenshotDemoTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<Model> shown(bool previouslyCompleted = false,
                                 QString sample = QStringLiteral("Read this. Then, read this again, don't stop."))
    {
        auto model = std::make_unique<Model>(
            OnboardingAnalyticsContext{
                analytics, QStringLiteral("screenshot_demo"), QStringLiteral("screenshot_demo"), {}},
            [this](NodeFinishResult result) { finishes.push_back(result); }, shortcuts, screenshots, reading,
            previouslyCompleted, std::move(sample));
        model->onAppear();
        fdn::testing::runUntilIdle(clock);
        return model;
    }
    // Each call is a press of its own unless it names the press it belongs to.
    void send(ShortcutAction action, std::optional<int> keyCode = std::nullopt, std::optional<qint64> pressMs = {})
    {
        nextPressMs += 1000;
        shortcuts->send(shortcutEvent(shortcuts->screenshotSetting, action, pressMs.value_or(nextPressMs), keyCode));
        fdn::testing::runUntilIdle(clock);
    }
    void answer(OnboardingScreenshotResult result)
    {
        screenshots->answer(result);
        fdn::testing::runUntilIdle(clock);
    }
    // A run left waiting holds its coroutine, which holds the run: end it.
    void TearDown() override { answer(OnboardingScreenshotResult::cancelled); }
    void say(std::int64_t index, const QString& word)
    {
        reading->send(ScriptedReadingService::spokenWord(index, word));
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedShortcutService> shortcuts = makeReadAloudShortcutService(clock);
    std::shared_ptr<ScriptedScreenshotService> screenshots = std::make_shared<ScriptedScreenshotService>();
    std::shared_ptr<ScriptedReadingService> reading = std::make_shared<ScriptedReadingService>();
    std::vector<NodeFinishResult> finishes;
    qint64 nextPressMs = 0;
};

TEST_F(ScreenshotDemoTest, ShortcutEventsStartARunOnlyForTheStoredCombination)
{
    struct Case
    {
        const char* name;
        ShortcutAction action;
        std::optional<int> keyCode;
        bool pressed;
        int runs;
    };
    const Case cases[] = {
        {"tap", ShortcutAction::tap(), std::nullopt, false, 1},
        {"hold start", ShortcutAction::holdStarted(), std::nullopt, true, 0},
        {"hold end", ShortcutAction::holdEnded(2.5), std::nullopt, false, 1},
        {"double tap", ShortcutAction::doubleTap(), std::nullopt, false, 0},
        {"other key", ShortcutAction::tap(), 8, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screenshots->runs = 0;
        auto model = shown();
        EXPECT_EQ(model->shortcutKeys(), shortcuts->screenshotSetting.keyCombo->displayComponents(*shortcuts->labels));
        send(c.action, c.keyCode);
        EXPECT_EQ(model->isShortcutPressed(), c.pressed);
        EXPECT_EQ(screenshots->runs, c.runs);
        EXPECT_EQ(model->step(), c.runs ? ScreenshotDemoStep::capturing : ScreenshotDemoStep::ready);
        model->onDisappear();
        answer(OnboardingScreenshotResult::cancelled);
    }
}

// A short press ends in a hold's end and then a tap, both dated by its key-down.
TEST_F(ScreenshotDemoTest, OnePressIsOneCaptureWhateverEndsIt)
{
    auto model = shown();
    constexpr qint64 press = 5000;
    send(ShortcutAction::holdStarted(), std::nullopt, press);
    send(ShortcutAction::holdEnded(0.1), std::nullopt, press);
    send(ShortcutAction::tap(), std::nullopt, press);
    EXPECT_EQ(screenshots->runs, 1);
    EXPECT_EQ(screenshots->calls.count(QStringLiteral("captureAndRead")), 1);
    answer(OnboardingScreenshotResult::cancelled);

    // The next press is a capture of its own.
    send(ShortcutAction::holdEnded(0.1), std::nullopt, press + 900);
    send(ShortcutAction::tap(), std::nullopt, press + 900);
    EXPECT_EQ(screenshots->runs, 2);
}

TEST_F(ScreenshotDemoTest, EachResultMovesTheStepAndUnavailableStillAllowsContinue)
{
    struct Case
    {
        OnboardingScreenshotResult result;
        ScreenshotDemoStep step;
        bool completed;
    };
    const Case cases[] = {
        {OnboardingScreenshotResult::success, ScreenshotDemoStep::capturing, false},
        {OnboardingScreenshotResult::failed, ScreenshotDemoStep::failed, false},
        {OnboardingScreenshotResult::cancelled, ScreenshotDemoStep::ready, false},
        {OnboardingScreenshotResult::shortcutUnavailable, ScreenshotDemoStep::failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        auto model = shown();
        send(ShortcutAction::tap());
        answer(c.result);
        EXPECT_EQ(model->step(), c.step);
        EXPECT_EQ(model->hasCompletedDemo(), c.completed);
        model->onDisappear();
    }
}

TEST_F(ScreenshotDemoTest, ReadingStartedAndFinishedDriveTheStepAndFailureWaitsForRetry)
{
    auto model = shown();
    send(ShortcutAction::tap());
    screenshots->readingStarted();
    EXPECT_EQ(model->step(), ScreenshotDemoStep::reading);
    EXPECT_TRUE(model->hasCompletedDemo());
    answer(OnboardingScreenshotResult::success);
    screenshots->readingFinished();
    EXPECT_EQ(model->step(), ScreenshotDemoStep::finished);

    // Another run from finished; this one fails and ignores the shortcut until Retry.
    send(ShortcutAction::tap());
    EXPECT_EQ(screenshots->runs, 2);
    answer(OnboardingScreenshotResult::failed);
    EXPECT_EQ(model->step(), ScreenshotDemoStep::failed);
    send(ShortcutAction::tap());
    EXPECT_EQ(screenshots->runs, 2);
    model->retry();
    EXPECT_EQ(model->step(), ScreenshotDemoStep::ready);
    send(ShortcutAction::tap());
    EXPECT_EQ(screenshots->runs, 3);
}

TEST_F(ScreenshotDemoTest, ATapWhileCapturingRestartsTheRunAndTheOldResultIsDropped)
{
    auto model = shown();
    send(ShortcutAction::tap());
    screenshots->calls.clear();
    send(ShortcutAction::tap());
    EXPECT_EQ(screenshots->calls, (QStringList{"stop", "captureAndRead"}));
    // Both runs hear the answer; only the newer one's counts, and it says cancelled.
    answer(OnboardingScreenshotResult::cancelled);
    EXPECT_EQ(model->step(), ScreenshotDemoStep::ready);
}

TEST_F(ScreenshotDemoTest, TheSpokenWordIsMatchedForwardThroughTheSampleText)
{
    // "Read this. Then, read this again, don't stop."
    auto model = shown();
    send(ShortcutAction::tap());
    screenshots->readingStarted();
    say(0, QStringLiteral("read"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{0, 4}));
    // The same index again moves nothing.
    say(0, QStringLiteral("this"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{0, 4}));
    say(1, QStringLiteral("THIS"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{5, 10}));
    // A word that is not ahead clears the highlight and keeps the place.
    say(2, QStringLiteral("elsewhere"));
    EXPECT_FALSE(model->highlightedWordRange());
    say(3, QStringLiteral("read"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{17, 21}));
    say(4, QStringLiteral("dont"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{34, 39}));
    reading->send(SpeechState{SpeechState::Paused{}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->highlightedWordRange());
    // A new run starts matching from the beginning again.
    send(ShortcutAction::tap());
    say(0, QStringLiteral("this"));
    EXPECT_EQ(model->highlightedWordRange(), (TextSpan{5, 10}));
}

TEST_F(ScreenshotDemoTest, WithoutAStoredCombinationEveryEventIsIgnored)
{
    shortcuts->screenshotSetting = ShortcutsKit::ShortcutSetting::empty();
    auto model = shown();
    EXPECT_FALSE(model->currentSetting());
    EXPECT_TRUE(model->shortcutKeys().isEmpty());
    shortcuts->send(shortcutEvent(ShortcutsKit::ShortcutSetting::empty(), ShortcutAction::tap()));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(screenshots->runs, 0);
}

TEST_F(ScreenshotDemoTest, ContinueReportsTheStepStopsReadingAndComingBackStartsOver)
{
    auto model = shown();
    send(ShortcutAction::tap());
    screenshots->readingStarted();
    screenshots->calls.clear();
    model->finish();
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    EXPECT_EQ(screenshots->calls, QStringList{QStringLiteral("stop")});
    ASSERT_EQ(analytics->names(), QStringList{QStringLiteral("Onboarding Screen Result")});
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")),
              QStringLiteral("screenshot_demo_completed"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("step")), QStringLiteral("reading"));

    model->onDisappear();
    EXPECT_EQ(shortcuts->calls.last(), QStringLiteral("stopListening"));
    model->onAppear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->step(), ScreenshotDemoStep::ready);
    EXPECT_FALSE(model->hasCompletedDemo());
    EXPECT_FALSE(model->hasPreviouslyCompleted());
}

TEST_F(ScreenshotDemoTest, AModelGoneStopsReadingAndItsRunChangesNothing)
{
    auto model = shown(true);
    EXPECT_TRUE(model->hasPreviouslyCompleted());
    send(ShortcutAction::tap());
    screenshots->calls.clear();
    model.reset();
    EXPECT_EQ(screenshots->calls, QStringList{QStringLiteral("stop")});
    screenshots->readingStarted();
    screenshots->readingFinished();
    answer(OnboardingScreenshotResult::failed);
    say(0, QStringLiteral("read"));
    EXPECT_EQ(screenshots->runs, 1);
}

TEST_F(ScreenshotDemoTest, WithoutTheHostsServicesContinueNeedsNoRun)
{
    ScreenNode node;
    node.identifier = QStringLiteral("screenshot_demo");
    node.screenType = ScreenNodeType::screenshotDemo;
    const struct
    {
        bool hostServices;
        bool completedBefore;
        bool continues;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        OnboardingNodeViewBuilder::Services services;
        services.clock = &clock;
        services.analyticsService = analytics;
        if (c.hostServices) {
            services.shortcutService = shortcuts;
            services.screenshotService = screenshots;
        }
        OnboardingNodeViewBuilder builder(services);
        const auto view = builder.makeNodeView(
            node, [](NodeFinishResult) {}, {}, {}, c.completedBefore);
        auto* model = qobject_cast<Model*>(view->viewModel());
        ASSERT_TRUE(model);
        EXPECT_EQ(model->hasPreviouslyCompleted(), c.continues) << c.hostServices << c.completedBefore;
        EXPECT_EQ(view->viewType(), QStringLiteral("OnboardingScreenshotDemoNodeView"));
        EXPECT_FALSE(model->sampleText().isEmpty());
    }
}

} // namespace
