#include "ShortcutsKit/shortcut_recorder.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;
using Platform::Keyboard::EventType;
using Platform::Keyboard::FakeKeyboardLayer;
using Platform::Keyboard::KeyEvent;

constexpr int kKey = 40;
constexpr int escapeKey = 53;
constexpr int f5Key = 96;
constexpr int leftArrowKey = 123;
constexpr int leftCommand = 55;
constexpr int rightCommand = 54;
constexpr int leftShift = 56;
constexpr int leftOption = 58;
constexpr int leftControl = 59;
constexpr int fnKey = 63;

// One step of what the user does.
struct Step
{
    enum class Action { down, up, type, capsLockOn, repeat, typeFromOtherProcess };
    Action action;
    int keyCode = 0;
};

Step down(int keyCode)
{
    return {Step::Action::down, keyCode};
}
Step up(int keyCode)
{
    return {Step::Action::up, keyCode};
}
Step type(int keyCode)
{
    return {Step::Action::type, keyCode};
}

// The keyboard as the platform reports it: flag words carry the held modifiers with their side
// bits; F-keys and arrows carry the function flag as the application's monitor sees them.
class Keyboard
{
public:
    EventModifierFlags flags() const
    {
        EventModifierFlags flags = m_capsLock ? EventModifierFlag::capsLock : 0;
        for (const int held : m_held)
            flags |= Platform::Keyboard::modifierFlagOfKey(held);
        return flags;
    }
    void press(int keyCode) { m_held.insert(keyCode); }
    void release(int keyCode) { m_held.erase(keyCode); }
    void lockCaps() { m_capsLock = true; }

private:
    std::set<int> m_held;
    bool m_capsLock = false;
};

struct ExpectedCombo
{
    int keyCode;
    int carbonModifiers;
    bool modifierOnly;
    std::vector<ModifierSpec> specs;
};

enum class Ending { committed, stillRecording, cancelled };

struct RecordingCase
{
    std::string name;
    bool withTap;
    bool allowsModifierOnly;
    std::vector<Step> steps;
    Ending ending;
    std::optional<ExpectedCombo> combo = std::nullopt;
    // The sided-commit notification's modifier and side, when one is posted.
    std::optional<std::pair<QString, QString>> sidedNotice = std::nullopt;
};

void PrintTo(const RecordingCase& c, std::ostream* os)
{
    *os << c.name;
}

ModifierSpec spec(Modifier modifier, KeySide side)
{
    return ModifierSpec(modifier, side);
}

KeyEvent keyEvent(EventType type, int keyCode, EventModifierFlags flags)
{
    KeyEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    return event;
}

class ShortcutRecorderTest : public fdn::testing::FakeClockTest
{
protected:
    using Recorder = ShortcutRecorder<QString>;

    void SetUp() override
    {
        m_noticeToken = m_center->addObserver(shortcutRecorderSidedCommit(), nullptr,
                                              [this](const fdn::Notification& n) { notices.push_back(n.userInfo); });
    }

    void TearDown() override
    {
        recorder.reset();
        m_collector.cancel();
        fdn::testing::runUntilIdle(clock);
    }

    void makeRecorder(bool withTap)
    {
        ShortcutRecorderPlatform platform;
        platform.localMonitors = monitors;
        if (withTap)
            platform.keyboard = keyboardLayer;
        platform.modifierSnapshot = [this] { return heldAtStart; };
        platform.clock = &clock;
        platform.notices = m_center;
        recorder = std::make_unique<Recorder>(std::move(platform));
        recorder->setOnRecordingActiveChanged(
            [this](bool active) { calls.push_back(active ? "active:true" : "active:false"); });
        recorder->setOnCancelled([this] { calls.push_back("cancelled"); });
        auto stream = recorder->combos();
        auto collect = [this, stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto pair = co_await stream.next(token))
                committed.push_back(*pair);
        };
        m_collector = fdn::spawn(fdn::mainExecutor(), std::move(collect));
        fdn::testing::runUntilIdle(clock);
    }

    // Plays a step through the tap when one holds the keyboard, else through the application's
    // monitor. Returns whether the event reached the window.
    bool play(const Step& step, bool throughTap)
    {
        switch (step.action) {
        case Step::Action::down:
            keys.press(step.keyCode);
            return send(EventType::flagsChanged, step.keyCode, keys.flags(), throughTap);
        case Step::Action::up:
            keys.release(step.keyCode);
            return send(EventType::flagsChanged, step.keyCode, keys.flags(), throughTap);
        case Step::Action::capsLockOn:
            keys.lockCaps();
            return send(EventType::flagsChanged, 57, keys.flags(), throughTap);
        case Step::Action::type:
        case Step::Action::repeat:
        case Step::Action::typeFromOtherProcess: {
            EventModifierFlags flags = keys.flags();
            if (!throughTap && KeyTransformer::hasImplicitFunctionFlag(step.keyCode))
                flags |= EventModifierFlag::function;
            if (throughTap) {
                KeyEvent event = keyEvent(EventType::keyDown, step.keyCode, flags);
                event.autorepeat = step.action == Step::Action::repeat;
                if (step.action == Step::Action::typeFromOtherProcess)
                    event.sourcePid = 4242;
                return !keyboardLayer->deliver(event);
            }
            return monitors->deliver({LocalKeyEventType::keyDown, step.keyCode, flags});
        }
        }
        return true;
    }

    bool send(EventType type, int keyCode, EventModifierFlags flags, bool throughTap)
    {
        if (throughTap)
            return !keyboardLayer->deliver(keyEvent(type, keyCode, flags));
        const auto localType = type == EventType::keyDown ? LocalKeyEventType::keyDown
                                                          : LocalKeyEventType::flagsChanged;
        return monitors->deliver({localType, keyCode, flags});
    }

    void playAll(const std::vector<Step>& steps, bool throughTap)
    {
        for (const Step& step : steps) {
            play(step, throughTap);
            fdn::testing::runUntilIdle(clock);
        }
    }

    std::shared_ptr<FakeLocalKeyMonitors> monitors = std::make_shared<FakeLocalKeyMonitors>();
    std::shared_ptr<FakeKeyboardLayer> keyboardLayer = std::make_shared<FakeKeyboardLayer>();
    EventModifierFlags heldAtStart = 0;
    std::unique_ptr<Recorder> recorder;
    Keyboard keys;
    std::vector<std::string> calls;
    std::vector<Recorder::Pair> committed;
    std::vector<QVariantMap> notices;

private:
    const std::shared_ptr<fdn::NotificationCenter> m_center = std::make_shared<fdn::NotificationCenter>();
    fdn::NotificationToken m_noticeToken;
    fdn::TaskHandle<void> m_collector;
};

class ShortcutRecorderKeySequenceTest : public ShortcutRecorderTest, public ::testing::WithParamInterface<RecordingCase>
{
};

TEST_P(ShortcutRecorderKeySequenceTest, RecordsWhatTheKeysMake)
{
    const RecordingCase& c = GetParam();
    makeRecorder(c.withTap);
    recorder->startRecording(QStringLiteral("dictation"), c.allowsModifierOnly);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorder->hasRecordingTap(), c.withTap);

    playAll(c.steps, c.withTap);

    switch (c.ending) {
    case Ending::committed: {
        ASSERT_EQ(committed.size(), 1u);
        EXPECT_EQ(committed[0].first, QStringLiteral("dictation"));
        const KeyCombo& combo = *committed[0].second;
        ASSERT_TRUE(c.combo);
        EXPECT_EQ(combo.keyCode(), c.combo->keyCode);
        EXPECT_EQ(combo.modifiers(), c.combo->carbonModifiers);
        EXPECT_EQ(combo.isModifierOnly(), c.combo->modifierOnly);
        EXPECT_EQ(combo.modifierSpecs(), c.combo->specs);
        EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false"}));
        break;
    }
    case Ending::stillRecording:
        EXPECT_TRUE(committed.empty());
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_EQ(calls, (std::vector<std::string>{"active:true"}));
        break;
    case Ending::cancelled:
        EXPECT_TRUE(committed.empty());
        EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false", "cancelled"}));
        break;
    }
    if (c.ending != Ending::stillRecording) {
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(recorder->activeField().get());
    }
    if (c.sidedNotice) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].value(QStringLiteral("modifier")).toString(), c.sidedNotice->first);
        EXPECT_EQ(notices[0].value(QStringLiteral("side")).toString(), c.sidedNotice->second);
    } else {
        EXPECT_TRUE(notices.empty());
    }
}

const int command = CarbonModifier::command;
const int shift = CarbonModifier::shift;
const int option = CarbonModifier::option;
const int fn = CarbonModifier::fn;

INSTANTIATE_TEST_SUITE_P(
    Sequences, ShortcutRecorderKeySequenceTest,
    ::testing::Values(
        // The application's own monitor alone.
        RecordingCase{"LocalSidedModifiersThenKey",
                      false,
                      false,
                      {down(leftCommand), down(leftShift), type(kKey)},
                      Ending::committed,
                      ExpectedCombo{kKey,
                                    command | shift,
                                    false,
                                    {spec(Modifier::command, KeySide::left), spec(Modifier::shift, KeySide::left)}},
                      std::pair{QStringLiteral("command"), QStringLiteral("left")}},
        RecordingCase{
            "LocalLetterAloneGoesOn", false, false, {type(kKey)}, Ending::stillRecording, std::nullopt, std::nullopt},
        RecordingCase{"LocalFKeyAlone",
                      false,
                      false,
                      {type(f5Key)},
                      Ending::committed,
                      ExpectedCombo{f5Key, 0, false, {}},
                      std::nullopt},
        RecordingCase{"LocalArrowAloneWithoutFn",
                      false,
                      false,
                      {type(leftArrowKey)},
                      Ending::committed,
                      ExpectedCombo{leftArrowKey, 0, false, {}},
                      std::nullopt},
        RecordingCase{"LocalEscapeWithOption",
                      false,
                      false,
                      {down(leftOption), type(escapeKey)},
                      Ending::cancelled,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"LocalModifierOnly",
                      false,
                      true,
                      {down(leftCommand), down(leftOption), up(leftCommand), up(leftOption)},
                      Ending::committed,
                      ExpectedCombo{0,
                                    command | option,
                                    true,
                                    {spec(Modifier::command, KeySide::left), spec(Modifier::option, KeySide::left)}},
                      std::pair{QStringLiteral("command"), QStringLiteral("left")}},
        RecordingCase{"LocalModifierOnlyNotAllowed",
                      false,
                      false,
                      {down(leftCommand), down(leftOption), up(leftCommand), up(leftOption)},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"LocalModifierOnlyUnderCapsLock",
                      false,
                      true,
                      {{Step::Action::capsLockOn, 0}, down(leftCommand), up(leftCommand)},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"LocalFnAloneNeedsModifierOnly",
                      false,
                      false,
                      {down(fnKey), up(fnKey)},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"LocalFnAloneWithModifierOnly",
                      false,
                      true,
                      {down(fnKey), up(fnKey)},
                      Ending::committed,
                      ExpectedCombo{fnKey, 0, false, {}},
                      std::nullopt},
        RecordingCase{"LocalRightCommandThenKey",
                      false,
                      true,
                      {down(rightCommand), type(kKey)},
                      Ending::committed,
                      ExpectedCombo{kKey, command, false, {spec(Modifier::command, KeySide::right)}},
                      std::pair{QStringLiteral("command"), QStringLiteral("right")}},
        // The recording tap holding the keyboard.
        RecordingCase{
            "TapLetterAloneIsIgnored", true, false, {type(kKey)}, Ending::stillRecording, std::nullopt, std::nullopt},
        RecordingCase{"TapArrowAloneIsIgnored",
                      true,
                      false,
                      {type(leftArrowKey)},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"TapFKeyAlone",
                      true,
                      false,
                      {type(f5Key)},
                      Ending::committed,
                      ExpectedCombo{f5Key, 0, false, {}},
                      std::nullopt},
        RecordingCase{"TapFnAloneEvenWithoutModifierOnly",
                      true,
                      false,
                      {down(fnKey), up(fnKey)},
                      Ending::committed,
                      ExpectedCombo{fnKey, 0, false, {}},
                      std::nullopt},
        RecordingCase{"TapFnAndCommandReleasedRecordFnAlone",
                      true,
                      true,
                      {down(fnKey), down(leftCommand), up(fnKey)},
                      Ending::committed,
                      ExpectedCombo{fnKey, 0, false, {}},
                      std::nullopt},
        RecordingCase{"TapFnThenKeyListsFunctionFirst",
                      true,
                      false,
                      {down(fnKey), down(leftShift), type(kKey)},
                      Ending::committed,
                      ExpectedCombo{kKey,
                                    fn | shift,
                                    false,
                                    {spec(Modifier::function, KeySide::either), spec(Modifier::shift, KeySide::left)}},
                      std::pair{QStringLiteral("shift"), QStringLiteral("left")}},
        RecordingCase{"TapFnThenFKeyAddsNoFunction",
                      true,
                      false,
                      {down(fnKey), type(f5Key)},
                      Ending::committed,
                      ExpectedCombo{f5Key, 0, false, {}},
                      std::nullopt},
        RecordingCase{"TapEscapeWithOption",
                      true,
                      false,
                      {down(leftOption), type(escapeKey)},
                      Ending::cancelled,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"TapLeftShiftThenKey",
                      true,
                      false,
                      {down(leftShift), type(kKey)},
                      Ending::committed,
                      ExpectedCombo{kKey, shift, false, {spec(Modifier::shift, KeySide::left)}},
                      std::pair{QStringLiteral("shift"), QStringLiteral("left")}},
        RecordingCase{"TapModifierOnly",
                      true,
                      true,
                      {down(leftControl), down(rightCommand), up(rightCommand), up(leftControl)},
                      Ending::committed,
                      ExpectedCombo{0,
                                    CarbonModifier::control | command,
                                    true,
                                    {spec(Modifier::control, KeySide::left), spec(Modifier::command, KeySide::right)}},
                      std::pair{QStringLiteral("control"), QStringLiteral("left")}},
        RecordingCase{"TapAutorepeatIsNotRecorded",
                      true,
                      false,
                      {{Step::Action::repeat, f5Key}},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt},
        RecordingCase{"TapFlaglessKeyOfAnotherProcessIsNotRecorded",
                      true,
                      false,
                      {{Step::Action::typeFromOtherProcess, f5Key}},
                      Ending::stillRecording,
                      std::nullopt,
                      std::nullopt}),
    [](const ::testing::TestParamInfo<RecordingCase>& param) { return param.param.name; });

TEST_F(ShortcutRecorderTest, ALetterWithoutModifiersReachesTheWindowAndModifiedKeysDoNot)
{
    makeRecorder(false);
    recorder->startRecording(QStringLiteral("field"), false);

    EXPECT_TRUE(play(type(kKey), false));
    play(down(leftCommand), false);
    EXPECT_FALSE(play(type(kKey), false));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(committed.size(), 1u);
    // The recording is over: the monitor is gone.
    EXPECT_TRUE(play(type(kKey), false));
    EXPECT_EQ(monitors->monitorCount(), 0u);
}

TEST_F(ShortcutRecorderTest, ASecondStartNeitherRestartsNorSwitchesTheField)
{
    makeRecorder(false);
    recorder->startRecording(QStringLiteral("first"), false);
    recorder->startRecording(QStringLiteral("second"), true);

    EXPECT_EQ(recorder->activeField().get(), QStringLiteral("first"));
    EXPECT_EQ(calls, (std::vector<std::string>{"active:true"}));
    EXPECT_EQ(monitors->monitorCount(), 1u);
    // Modifier-only stays as the first start set it.
    playAll({down(leftCommand), up(leftCommand)}, false);
    EXPECT_TRUE(committed.empty());
}

TEST_F(ShortcutRecorderTest, StoppingWhileIdleCallsNothing)
{
    makeRecorder(true);
    recorder->stopRecording();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ShortcutRecorderTest, TheTimeOutCancelsAfterThirtySecondsWhateverIsTyped)
{
    makeRecorder(true);
    recorder->startRecording(QStringLiteral("field"), false);
    fdn::testing::runUntilIdle(clock);

    clock.advance(20s);
    playAll({type(kKey)}, true);
    clock.advance(9s);
    EXPECT_TRUE(recorder->isRecording());
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false", "cancelled"}));
    EXPECT_TRUE(committed.empty());
}

TEST_F(ShortcutRecorderTest, TheTimeOutCountsTimeTheMachineSlept)
{
    makeRecorder(false);
    recorder->startRecording(QStringLiteral("field"), false);
    fdn::testing::runUntilIdle(clock);

    clock.simulateSystemSleep(40s);
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(ShortcutRecorderTest, ATimeOutOfAnEarlierRecordingDoesNotEndALaterOne)
{
    makeRecorder(false);
    recorder->startRecording(QStringLiteral("first"), false);
    fdn::testing::runUntilIdle(clock);
    clock.advance(20s);
    recorder->stopRecording();
    recorder->startRecording(QStringLiteral("second"), false);
    fdn::testing::runUntilIdle(clock);

    clock.advance(15s);
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(ShortcutRecorderTest, CurrentComboKeysFollowThePressedModifiers)
{
    makeRecorder(false);
    std::vector<QStringList> seen;
    auto subscription = recorder->currentComboKeys().subscribe([&](const QStringList& keys) { seen.push_back(keys); });
    recorder->startRecording(QStringLiteral("field"), false);

    playAll({down(leftControl), down(leftCommand)}, false);
    EXPECT_EQ(recorder->currentComboKeys().get(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Super")}));
    recorder->stopRecording();

    EXPECT_EQ(seen,
              (std::vector<QStringList>{
                  {}, {QStringLiteral("Ctrl")}, {QStringLiteral("Ctrl"), QStringLiteral("Super")}, {}}));
}

TEST_F(ShortcutRecorderTest, ModifiersHeldAtTheStartAreNotNewPresses)
{
    makeRecorder(false);
    keys.press(leftCommand);
    heldAtStart = keys.flags();
    recorder->startRecording(QStringLiteral("field"), false);

    playAll({down(leftShift), type(kKey)}, false);

    ASSERT_EQ(committed.size(), 1u);
    // Command still counts for the key, from the key's own flags, with the side its bits tell.
    EXPECT_EQ(committed[0].second->modifiers(), command | shift);
    EXPECT_EQ(
        committed[0].second->modifierSpecs(),
        (std::vector<ModifierSpec>{spec(Modifier::shift, KeySide::left), spec(Modifier::command, KeySide::left)}));
}

TEST_F(ShortcutRecorderTest, KeysThatMakeNoCombinationEndTheRecordingSilently)
{
    makeRecorder(false);
    recorder->startRecording(QStringLiteral("field"), false);

    playAll({down(leftShift), type(130)}, false);

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(committed.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false"}));
}

TEST_F(ShortcutRecorderTest, TheTapHoldsTheKeyboardOnlyWhileRecording)
{
    makeRecorder(true);
    EXPECT_FALSE(keyboardLayer->keyboardGrabbed());
    recorder->startRecording(QStringLiteral("field"), false);
    EXPECT_TRUE(keyboardLayer->keyboardGrabbed());

    playAll({down(leftOption), type(kKey)}, true);
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(committed.size(), 1u);
    EXPECT_FALSE(keyboardLayer->keyboardGrabbed());
    // The next recording takes it again, with its modifier state starting afresh.
    recorder->startRecording(QStringLiteral("field"), false);
    EXPECT_TRUE(keyboardLayer->keyboardGrabbed());
    keys.release(leftOption);
    playAll({down(leftShift), type(kKey)}, true);
    ASSERT_EQ(committed.size(), 2u);
    EXPECT_EQ(committed[1].second->modifierSpecs(), (std::vector<ModifierSpec>{spec(Modifier::shift, KeySide::left)}));
}

TEST_F(ShortcutRecorderTest, AStoppedRecordingGivesTheKeyboardBackAtOnce)
{
    makeRecorder(true);
    recorder->startRecording(QStringLiteral("first"), false);
    recorder->stopRecording();
    EXPECT_FALSE(keyboardLayer->keyboardGrabbed());

    // Restarted in the same turn, as a screen switching fields does.
    recorder->startRecording(QStringLiteral("second"), false);
    EXPECT_TRUE(recorder->hasRecordingTap());
}

TEST_F(ShortcutRecorderTest, WhenTheKeyboardCannotBeTakenTheFailureIsReportedAndTheLocalMonitorRecords)
{
    auto sink = std::make_shared<testing::RecordingShortcutLogger>();
    ShortcutRecorderDiagnostics::setSink(sink);
    makeRecorder(true);
    keyboardLayer->beginForeignGrab(777);

    recorder->startRecording(QStringLiteral("field"), false);
    EXPECT_FALSE(recorder->hasRecordingTap());
    playAll({down(leftShift), type(kKey)}, false);
    ShortcutRecorderDiagnostics::setSink(nullptr);

    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, QStringLiteral("recording tap creation failed"));
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].second->keyCode(), kKey);
}

TEST_F(ShortcutRecorderTest, ASubscriberFindsTheRecordingFinishedWhenThePairArrives)
{
    makeRecorder(false);
    std::optional<bool> recordingWhenReceived;
    auto stream = recorder->combos();
    auto watch = [&, stream = std::move(stream)]() mutable -> QCoro::Task<void> {
        co_await stream.next();
        recordingWhenReceived = recorder->isRecording();
    };
    auto task = fdn::spawn(fdn::mainExecutor(), std::move(watch));
    fdn::testing::runUntilIdle(clock);
    recorder->startRecording(QStringLiteral("field"), false);

    playAll({down(leftCommand), type(kKey)}, false);

    EXPECT_EQ(recordingWhenReceived, false);
    task.cancel();
}

TEST_F(ShortcutRecorderTest, KeysQueuedByTheTapAfterTheEndAreNotActedOn)
{
    makeRecorder(true);
    recorder->startRecording(QStringLiteral("field"), false);
    keys.press(leftShift);
    keyboardLayer->deliver(keyEvent(EventType::flagsChanged, leftShift, keys.flags()));
    // Two keys queued before the drain runs: the first commits, the second finds no recording.
    keyboardLayer->deliver(keyEvent(EventType::keyDown, kKey, keys.flags()));
    keyboardLayer->deliver(keyEvent(EventType::keyDown, f5Key, keys.flags()));
    fdn::testing::runUntilIdle(clock);

    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].second->keyCode(), kKey);
    EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false"}));
}

} // namespace
} // namespace ShortcutsKit
