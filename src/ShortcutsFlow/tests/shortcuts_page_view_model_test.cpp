// Recording, saving, conflicts and advisories of the shortcuts page, against a scripted shortcut
// service and a recorder fed by the application's key monitor.
#include "ShortcutsFlow/shortcuts_page_view_model.h"
#include "ShortcutsFlow/tests/fake_shortcut_services.h"

#include "Foundation/stream.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ShortcutsFlow;
using namespace ShortcutsFlow::testing;
using namespace std::chrono_literals;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;
using Field = ShortcutsField;
using T = ShortcutActivationType;

constexpr int kKey = 40;
constexpr int jKey = 38;

class ShortcutsPageViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        ShortcutsKit::ShortcutRecorderPlatform platform;
        platform.localMonitors = monitors;
        platform.clock = &clock;
        platform.modifierSnapshot = [] { return ShortcutsKit::EventModifierFlags(0); };
        recorder = std::make_shared<ShortcutsPageViewModel::Recorder>(std::move(platform));
        flow.emplace(state, service, analytics, recorder, &clock);
        vm = flow->viewModel();
        fdn::testing::runUntilIdle(clock);
    }

    void TearDown() override
    {
        vm.reset();
        flow.reset();
        fdn::testing::runUntilIdle(clock);
    }

    // Command + `keyCode` while a field records, then everything that follows from it.
    void press(int keyCode)
    {
        monitors->deliver(
            {ShortcutsKit::LocalKeyEventType::keyDown, keyCode, ShortcutsKit::EventModifierFlag::command});
        run();
    }

    void run() { fdn::testing::runUntilIdle(clock); }

    ShortcutSetting setting(Field field) const { return state->setting(field); }

    std::shared_ptr<ShortcutsKit::FakeLocalKeyMonitors> monitors =
        std::make_shared<ShortcutsKit::FakeLocalKeyMonitors>();
    std::shared_ptr<ShortcutsPageViewModel::Recorder> recorder;
    std::shared_ptr<ShortcutsSettingsState> state = std::make_shared<ShortcutsSettingsState>();
    std::shared_ptr<FakeShortcutService> service = std::make_shared<FakeShortcutService>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::optional<ShortcutsFlow::ShortcutsFlow> flow;
    std::shared_ptr<ShortcutsPageViewModel> vm;
};

TEST_F(ShortcutsPageViewModelTest, TheFlowSharesTheFedStateWithItsOneViewModel)
{
    EXPECT_EQ(flow->settingsState(), state);
    EXPECT_EQ(&vm->settingsState(), state.get());
    EXPECT_EQ(flow->viewModel(), vm);
    EXPECT_TRUE(service->updates.empty());
    EXPECT_TRUE(service->recordingFlags.empty());
}

TEST_F(ShortcutsPageViewModelTest, ARecordedComboIsSavedAndEndsTheRecording)
{
    vm->startRecording(Field::play);
    EXPECT_EQ(vm->currentRecordingField(), Field::play);
    EXPECT_EQ(vm->currentRecordingFieldName(), "play");
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true}));

    press(kKey);

    ASSERT_EQ(service->updates.size(), 1u);
    EXPECT_EQ(service->updates[0].field, Field::play);
    EXPECT_EQ(service->updates[0].setting.keyCombo->keyCode(), kKey);
    EXPECT_EQ(service->updates[0].setting.activationType, T::tap);
    EXPECT_EQ(setting(Field::play).keyCombo->keyCode(), kKey);
    EXPECT_EQ(vm->currentRecordingField(), std::nullopt);
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false}));
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].name, "Shortcut Changed");
    EXPECT_EQ(
        analytics->events[0].properties,
        (QHash<QString, QString>{{"shortcut_name", "play"},
                                 {"previous_value", KeyCombo::empty()->displayString(*service->labels)},
                                 {"current_value", setting(Field::play).keyCombo->displayString(*service->labels)}}));
}

TEST_F(ShortcutsPageViewModelTest, ARefusedComboKeepsRecordingWithTheConflictUntilAnAcceptableOne)
{
    service->answers = {Answer::refuse, Answer::accept};
    vm->startRecording(Field::holdToDict);
    press(kKey);

    EXPECT_EQ(vm->currentRecordingField(), Field::holdToDict);
    ASSERT_TRUE(vm->shortcutConflict());
    EXPECT_EQ(vm->conflictMessage(Field::holdToDict), vm->shortcutConflict()->message(*service->labels));
    EXPECT_EQ(vm->conflictID(Field::holdToDict), vm->shortcutConflict()->id());
    EXPECT_TRUE(setting(Field::holdToDict).keyCombo->isEmpty());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(analytics->events.empty());
    // No timer clears a recorded combination's conflict.
    clock.advance(10s);
    run();
    EXPECT_TRUE(vm->shortcutConflict());

    press(jKey);
    EXPECT_EQ(setting(Field::holdToDict).keyCombo->keyCode(), jKey);
    EXPECT_FALSE(vm->shortcutConflict());
    EXPECT_EQ(vm->currentRecordingField(), std::nullopt);
    EXPECT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(service->recordingFlags.back(), false);
}

TEST_F(ShortcutsPageViewModelTest, AnAdvisoryShowsForFiveSecondsAndANewerOneRestartsThem)
{
    service->answers = {Answer::advise, Answer::advise};
    vm->startRecording(Field::play);
    press(kKey);
    ASSERT_TRUE(vm->shortcutAdvisory());
    EXPECT_EQ(vm->conflictMessage(Field::play), vm->shortcutAdvisory()->message(*service->labels));
    EXPECT_EQ(vm->conflictMessage(Field::pause), std::nullopt);

    clock.advance(3s);
    run();
    vm->startRecording(Field::pause);
    EXPECT_FALSE(vm->shortcutAdvisory());
    press(jKey);
    ASSERT_TRUE(vm->shortcutAdvisory());
    EXPECT_EQ(vm->shortcutAdvisory()->field(), Field::pause);
    clock.advance(4s);
    run();
    EXPECT_TRUE(vm->shortcutAdvisory());
    clock.advance(1s);
    run();
    EXPECT_FALSE(vm->shortcutAdvisory());
}

TEST_F(ShortcutsPageViewModelTest, OneMessageAtATimeEachOnItsOwnRow)
{
    service->answers = {Answer::advise, Answer::refuse};
    vm->startRecording(Field::play);
    press(kKey);
    ASSERT_TRUE(vm->shortcutAdvisory());
    // A refused activation type of another field replaces the advisory on show.
    state->setHandsFreeShortcut({T::tap, KeyCombo::make(jKey, 0x100), true, {T::tap, T::doubleTap}});
    vm->changeActivationType(T::doubleTap, Field::handsFree);
    run();
    ASSERT_TRUE(vm->shortcutConflict());
    EXPECT_FALSE(vm->shortcutAdvisory());
    EXPECT_EQ(vm->conflictMessage(Field::handsFree), vm->shortcutConflict()->message(*service->labels));
    EXPECT_EQ(vm->conflictMessage(Field::play), std::nullopt);
}

TEST_F(ShortcutsPageViewModelTest, StartingAnotherRecordingEndsTheFirst)
{
    vm->startRecording(Field::play);
    vm->startRecording(Field::forward);
    EXPECT_EQ(vm->currentRecordingField(), Field::forward);
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false, true}));
    press(kKey);
    ASSERT_EQ(service->updates.size(), 1u);
    EXPECT_EQ(service->updates[0].field, Field::forward);
    EXPECT_TRUE(setting(Field::play).keyCombo->isEmpty());
}

TEST_F(ShortcutsPageViewModelTest, ASaveThatReturnsAfterAnotherRecordingStartedLeavesThatRecording)
{
    auto [gate, release] = fdn::makeStream<int>();
    service->gate = std::move(gate);
    vm->startRecording(Field::play);
    press(kKey);
    vm->startRecording(Field::pause);
    release.yield(1);
    run();
    EXPECT_EQ(setting(Field::play).keyCombo->keyCode(), kKey);
    EXPECT_EQ(vm->currentRecordingField(), Field::pause);
}

TEST_F(ShortcutsPageViewModelTest, CancelRecordingDoesNothingWhenIdle)
{
    vm->cancelRecording();
    EXPECT_TRUE(service->recordingFlags.empty());

    vm->startRecording(Field::play);
    vm->cancelRecording();
    EXPECT_EQ(vm->currentRecordingField(), std::nullopt);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false}));
}

TEST_F(ShortcutsPageViewModelTest, TheRecordersOwnCancelEndsTheRowsRecording)
{
    vm->startRecording(Field::screenshot);
    recorder->stopRecording();
    EXPECT_EQ(vm->currentRecordingField(), std::nullopt);
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false}));
}

TEST_F(ShortcutsPageViewModelTest, ActivationTypeChanges)
{
    // Not modifiable, or the same type: nothing happens.
    vm->changeActivationType(T::tap, Field::holdToDict);
    vm->changeActivationType(T::doubleTap, Field::handsFree);
    run();
    EXPECT_TRUE(service->updates.empty());
    EXPECT_EQ(setting(Field::holdToDict).activationType, T::hold);

    vm->changeActivationType(T::tap, Field::handsFree);
    EXPECT_EQ(setting(Field::handsFree).activationType, T::tap);
    run();
    ASSERT_EQ(service->updates.size(), 1u);
    EXPECT_EQ(service->updates[0].setting.activationType, T::tap);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].properties,
              (QHash<QString, QString>{{"shortcut_name", "handsFree"},
                                       {"setting_name", "activation_type"},
                                       {"previous_value", "doubleTap"},
                                       {"current_value", "tap"}}));
}

TEST_F(ShortcutsPageViewModelTest, ARefusedActivationTypeIsPutBackAndItsConflictShowsForFiveSeconds)
{
    service->answers = {Answer::refuse, Answer::refuse};
    vm->changeActivationType(T::tap, Field::handsFree);
    run();
    EXPECT_EQ(setting(Field::handsFree).activationType, T::doubleTap);
    ASSERT_TRUE(vm->shortcutConflict());
    EXPECT_TRUE(analytics->events.empty());

    clock.advance(3s);
    run();
    vm->changeActivationType(T::tap, Field::handsFree);
    run();
    const QUuid second = vm->shortcutConflict()->id();
    clock.advance(4s);
    run();
    ASSERT_TRUE(vm->shortcutConflict());
    EXPECT_EQ(vm->shortcutConflict()->id(), second);
    clock.advance(1s);
    run();
    EXPECT_FALSE(vm->shortcutConflict());
}

TEST_F(ShortcutsPageViewModelTest, ClearingRemovesTheCombinationAndOnlyItsFieldsMessages)
{
    service->answers = {Answer::advise};
    vm->startRecording(Field::play);
    press(kKey);
    ASSERT_TRUE(vm->shortcutAdvisory());

    // Already empty: no change, no call, no event.
    vm->clearShortcut(Field::pause);
    run();
    EXPECT_TRUE(service->clears.empty());
    EXPECT_TRUE(vm->shortcutAdvisory());

    const QString previous = setting(Field::play).keyCombo->displayString(*service->labels);
    vm->clearShortcut(Field::play);
    EXPECT_TRUE(setting(Field::play).keyCombo->isEmpty());
    EXPECT_EQ(setting(Field::play).activationType, T::tap);
    EXPECT_FALSE(vm->shortcutAdvisory());
    run();
    EXPECT_EQ(service->clears, (std::vector<Field>{Field::play}));
    ASSERT_EQ(analytics->events.size(), 2u);
    EXPECT_EQ(analytics->events[1].properties,
              (QHash<QString, QString>{{"shortcut_name", "play"},
                                       {"setting_name", "cleared"},
                                       {"previous_value", previous},
                                       {"current_value", "unset"}}));
}

TEST_F(ShortcutsPageViewModelTest, ResetEndsTheRecordingThenReportsAfterTheService)
{
    vm->startRecording(Field::backward);
    vm->resetAll();
    vm->resetAll();
    run();
    EXPECT_EQ(vm->currentRecordingField(), std::nullopt);
    EXPECT_EQ(service->resets, 2);
    ASSERT_EQ(analytics->events.size(), 2u);
    EXPECT_EQ(analytics->events[0], (ShortcutsAnalyticsEvent{"Shortcuts Reset", {{"source", "main_shortcuts"}}}));
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false}));
}

TEST_F(ShortcutsPageViewModelTest, AReleasedViewModelEndsTheRecordingAndItsTasksChangeNothing)
{
    service->answers = {Answer::advise};
    vm->startRecording(Field::play);
    press(kKey);
    vm->startRecording(Field::pause);
    state->setHandsFreeShortcut({T::doubleTap, KeyCombo::make(jKey, 0x100), true, {T::tap, T::doubleTap}});
    vm->changeActivationType(T::tap, Field::handsFree);
    vm->clearShortcut(Field::play);
    vm.reset();
    flow.reset();
    run();
    clock.advance(6s);
    run();
    // Recording ended with the view model; the pending clear still ran and reported.
    EXPECT_EQ(service->recordingFlags.back(), false);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(service->clears, (std::vector<Field>{Field::play}));
    EXPECT_EQ(analytics->events.back().properties.value("setting_name"), "cleared");
    // The optimistic type stays; the cancelled task applied nothing.
    EXPECT_EQ(state->handsFreeShortcut().activationType, T::tap);
}

TEST_F(ShortcutsPageViewModelTest, PageCallsByFieldName)
{
    vm->startRecording(QStringLiteral("increaseSpeed"));
    EXPECT_EQ(vm->currentRecordingField(), Field::increaseSpeed);
    vm->startRecording(QStringLiteral("noSuchField"));
    EXPECT_EQ(vm->currentRecordingField(), Field::increaseSpeed);
    vm->changeActivationType(QStringLiteral("tap"), QStringLiteral("handsFree"));
    EXPECT_EQ(setting(Field::handsFree).activationType, T::tap);
    EXPECT_EQ(vm->conflictMessage(QStringLiteral("handsFree")), QString());
}

} // namespace
