// The three shortcut screens on a scripted shortcut service: tables of event sequences through
// the shared step (holds, taps, other keys, recording, conflicts, resets, focus), each run for
// the dictation, read-aloud and screenshot step, and what differs between them.
#include "OnboardingFlow/Screens/shortcut_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutAction;
using ShortcutsKit::ShortcutActivationType;

enum class Which { dictation, listening, screenshot };

struct Step
{
    // "hold+", "hold-", "tap", "double", "other-mods+", "other-key-", "customize", "combo",
    // "conflict", "cancel", "reset", "blur", "focus", "appear", "disappear", "continue"
    std::vector<const char*> events;
    const char* state;
    bool pressed;
    int finishes;
    const char* conflict = "";
};

class ShortcutStepsTest : public ::testing::TestWithParam<Which>
{
protected:
    std::unique_ptr<OnboardingShortcutStepModel> make()
    {
        OnboardingAnalyticsContext context{analytics, QStringLiteral("shortcut"), QStringLiteral("shortcut"),
                                           [] { return std::optional<QString>(); }};
        auto onFinish = [this](NodeFinishResult result) {
            EXPECT_FALSE(result.overrideNextNodeID);
            EXPECT_FALSE(result.updatedPersonalization);
            ++finishes;
        };
        switch (GetParam()) {
        case Which::dictation:
            return std::make_unique<OnboardingDictationShortcutNodeViewModel>(context, service, onFinish);
        case Which::listening:
            return std::make_unique<OnboardingListeningShortcutNodeViewModel>(context, service, onFinish);
        case Which::screenshot:
            break;
        }
        return std::make_unique<OnboardingScreenshotShortcutNodeViewModel>(context, service, onFinish);
    }

    void run(OnboardingShortcutStepModel& model, const char* event)
    {
        const QString e = QString::fromLatin1(event);
        const int key = service->current.keyCombo->keyCode();
        const int mods = service->current.keyCombo->modifiers();
        if (e == u"hold+")
            service->send(QStringLiteral("dictation"), key, mods, ShortcutAction::holdStarted());
        else if (e == u"hold-")
            service->send(QStringLiteral("dictation"), key, mods, ShortcutAction::holdEnded(1.5));
        else if (e == u"tap")
            service->send(QStringLiteral("dictation"), key, mods, ShortcutAction::tap());
        else if (e == u"double")
            service->send(QStringLiteral("dictation"), key, mods, ShortcutAction::doubleTap());
        else if (e == u"other-mods+")
            service->send(QStringLiteral("dictation"), key, mods | 0x100, ShortcutAction::holdStarted());
        else if (e == u"other-key-")
            service->send(QStringLiteral("dictation"), key + 1, mods, ShortcutAction::holdEnded(0.2));
        else if (e == u"customize")
            model.beginCustomizing();
        else if (e == u"combo")
            service->recording->complete(KeyCombo::make(0, 0x800));
        else if (e == u"conflict") {
            service->answers.push_back(QStringLiteral("Read aloud"));
            service->recording->complete(KeyCombo::make(1, 0x800));
        } else if (e == u"cancel")
            service->recording->stopRecording();
        else if (e == u"reset")
            model.reset();
        else if (e == u"reset-refused") {
            service->answers.push_back(QStringLiteral("Screenshot"));
            model.reset();
        } else if (e == u"blur")
            model.handleFocusChange(false);
        else if (e == u"focus")
            model.handleFocusChange(true);
        else if (e == u"appear")
            model.appear();
        else if (e == u"disappear")
            model.onDisappear();
        else if (e == u"continue")
            model.finish();
        else
            ADD_FAILURE() << "unknown event " << event;
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    fdn::FakeClock clock;
    std::shared_ptr<ScriptedShortcutService> service = std::make_shared<ScriptedShortcutService>();
    int finishes = 0;
};

TEST_P(ShortcutStepsTest, EventSequences)
{
    const Step steps[] = {
        {{}, "idle", false, 0},
        {{"hold+"}, "pressed", true, 0},
        {{"hold+", "hold-"}, "idle", true, 1},
        // The end of a hold finishes even without its start.
        {{"hold-"}, "idle", false, 1},
        {{"tap", "double", "other-mods+", "other-key-"}, "idle", false, 0},
        // Events while recording count for nothing, also holds of the shown shortcut.
        {{"customize", "hold+", "hold-"}, "recording", false, 0},
        {{"customize", "combo"}, "idle", true, 0},
        {{"customize", "conflict"}, "recording", false, 0, "Read aloud"},
        {{"customize", "conflict", "combo"}, "idle", true, 0},
        {{"customize", "conflict", "cancel"}, "idle", false, 0},
        {{"customize", "cancel", "hold+"}, "pressed", true, 0},
        {{"customize", "reset"}, "idle", false, 0},
        {{"customize", "reset-refused"}, "idle", false, 0, "Screenshot"},
        // Focus lost: no events until it comes back; lost while recording, the card stays.
        {{"blur", "hold+"}, "idle", false, 0},
        {{"blur", "focus", "hold+"}, "pressed", true, 0},
        {{"customize", "blur", "focus", "hold+"}, "recording", false, 0},
        {{"disappear", "hold+"}, "idle", false, 0},
        {{"disappear", "appear", "hold+"}, "pressed", true, 0},
        {{"continue", "hold-"}, "idle", false, 1},
        {{"continue", "customize", "cancel"}, "recording", false, 1},
    };
    for (const Step& step : steps) {
        std::string trace;
        for (const char* event : step.events)
            trace += std::string(event) + " ";
        SCOPED_TRACE(trace);
        finishes = 0;
        service->continuations.clear();
        auto model = make();
        model->appear();
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(service->recording);
        for (const char* event : step.events)
            run(*model, event);
        EXPECT_EQ(model->property("state").toString(), QLatin1String(step.state));
        EXPECT_EQ(model->hasBeenPressed(), step.pressed);
        EXPECT_EQ(finishes, step.finishes);
        EXPECT_TRUE(model->conflictMessage().contains(QLatin1String(step.conflict)))
            << model->conflictMessage().toStdString();
        EXPECT_EQ(model->conflictMessage().isEmpty(), QLatin1String(step.conflict).isEmpty());
        // The keyboard is taken only while the card records, and not after focus went or a cancel.
        const auto happened = [&](std::string_view name) {
            return std::find(step.events.begin(), step.events.end(), name) != step.events.end();
        };
        EXPECT_EQ(model->isRecorderRunning(),
                  model->state() == ShortcutStepState::recording && !happened("blur") && !happened("cancel"));
    }
}

TEST_P(ShortcutStepsTest, ARecordedCombinationIsStoredWithTheStepsActivationAndReported)
{
    auto model = make();
    model->appear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->keys(), service->current.keyCombo->displayComponents(*service->labels));
    run(*model, "customize");
    EXPECT_TRUE(service->recording->lastAllowsModifierOnly) << "modifier keys alone may be recorded";
    EXPECT_EQ(service->calls.mid(service->calls.size() - 2),
              (QStringList{QStringLiteral("stopListening"), QStringLiteral("recordingActive")}));
    run(*model, "combo");
    ASSERT_EQ(service->applied.size(), 1u);
    // The shown shortcut's activation is kept; only the step's own is offered.
    const ShortcutActivationType offered = GetParam() == Which::dictation ? ShortcutActivationType::hold
                                                                          : ShortcutActivationType::tap;
    EXPECT_EQ(service->applied[0].activationType, ShortcutActivationType::hold);
    EXPECT_EQ(service->applied[0].availableActivationTypes, std::vector<ShortcutActivationType>{offered});
    EXPECT_FALSE(service->applied[0].isActivationModifiable);
    EXPECT_EQ(model->keys(), KeyCombo::make(0, 0x800)->displayComponents(*service->labels));
    run(*model, "continue");
    ASSERT_FALSE(analytics->events.empty());
    EXPECT_EQ(analytics->events.back().name, QStringLiteral("Onboarding Screen Result"));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("result")), model->keys().join(u'+'));
    EXPECT_EQ(analytics->events.front().properties.value(QStringLiteral("button_name")), QStringLiteral("customize"));
}

TEST_P(ShortcutStepsTest, BeforeTheShortcutLoadsNothingCountsAndTheResultIsEmpty)
{
    auto model = make();
    // Not yet shown: no shortcut, no listener.
    model->finish();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("result")), QString());
    EXPECT_TRUE(model->keys().isEmpty());
}

TEST_P(ShortcutStepsTest, OnlyTheReadAloudStepPassesOverModifierGestures)
{
    auto model = make();
    model->appear();
    fdn::testing::runUntilIdle(clock);
    service->send(QStringLiteral("modifier_option_double"), service->current.keyCombo->keyCode(),
                  service->current.keyCombo->modifiers(), ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->hasBeenPressed(), GetParam() != Which::listening);
}

TEST_P(ShortcutStepsTest, AStepGoneMidRecordingEndsItsRecordingAndIgnoresLateEvents)
{
    auto model = make();
    model->appear();
    fdn::testing::runUntilIdle(clock);
    run(*model, "customize");
    ScriptedShortcutRecording* recording = service->recording;
    ASSERT_TRUE(recording->isRecording());
    model.reset();
    service->send(QStringLiteral("dictation"), 49, 0x800, ShortcutAction::holdEnded(1));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(service->calls.back(), QStringLiteral("recordingInactive")) << "the keyboard grab is released";
}

// A desktop that gives applications no global shortcuts: no press can come, so the step does not
// wait for one, and it says what the user does instead.
TEST_P(ShortcutStepsTest, WhereNoPressCanComeTheStepLetsTheUserOnAndSaysWhatToDoInstead)
{
    auto heard = make();
    heard->appear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(heard->hasBeenPressed());
    EXPECT_TRUE(heard->unheardAdvice().isEmpty());

    service->unheard = QStringLiteral("Bind \"vorela --action read\" in the desktop's keyboard settings.");
    auto unheard = make();
    unheard->appear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(unheard->hasBeenPressed()) << "Continue waits for a press that cannot come";
    EXPECT_FALSE(unheard->hearsShortcuts());
    EXPECT_EQ(unheard->property("unheardAdvice").toString(), *service->unheard);
    run(*unheard, "continue");
    EXPECT_EQ(finishes, 1);
}

INSTANTIATE_TEST_SUITE_P(ThreeSteps, ShortcutStepsTest,
                         ::testing::Values(Which::dictation, Which::listening, Which::screenshot),
                         [](const ::testing::TestParamInfo<Which>& param) {
    return std::string(param.param == Which::dictation       ? "Dictation"
                           : param.param == Which::listening ? "ReadAloud"
                                                             : "Screenshot");
});

// The builder: a node finished in an earlier pass starts with continue enabled.
TEST(ShortcutStepsBuilder, ARevisitedNodeStartsTried)
{
    OnboardingNodeViewBuilder::Services services;
    services.analyticsService = std::make_shared<RecordingAnalyticsService>();
    services.shortcutService = std::make_shared<ScriptedShortcutService>();
    OnboardingNodeViewBuilder builder(services);
    struct Case
    {
        ScreenNodeType type;
        const char* view;
    };
    const Case cases[] = {
        {ScreenNodeType::dictationShortcut, "OnboardingDictationShortcutNodeView"},
        {ScreenNodeType::listeningShortcut, "OnboardingListeningShortcutNodeView"},
        {ScreenNodeType::screenshotShortcut, "OnboardingScreenshotShortcutNodeView"},
    };
    for (const Case& c : cases) {
        for (const bool completed : {false, true}) {
            builder.clearViewModelCache();
            ScreenNode node;
            node.identifier = QStringLiteral("n");
            node.screenType = c.type;
            auto view = builder.makeNodeView(
                node, [](NodeFinishResult) {}, [] {}, {}, completed);
            EXPECT_EQ(view->viewType(), QLatin1String(c.view));
            auto* model = qobject_cast<OnboardingShortcutStepModel*>(view->viewModel());
            ASSERT_TRUE(model);
            EXPECT_EQ(model->hasBeenPressed(), completed);
            EXPECT_TRUE(view->hasBack());
        }
    }
}

} // namespace
