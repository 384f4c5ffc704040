#include "Shortcuts/dictation_shortcut_handler.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Settings/user_preferences_interactor.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/errors.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <gtest/gtest.h>

using namespace vorela;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

// Records every request; the state is set by the test.
class FakeOrchestrator final : public DictationOrchestrator
{
public:
    const DictationObservableState& dictationSessionState() const override { return observable; }
    std::optional<ActiveDictationSession> activeSession() const override { return session; }
    const std::optional<QString>& shortcutTriggerDescription() const override { return description; }
    void setShortcutTriggerDescription(std::optional<QString> value) override { description = std::move(value); }
    void startDictation(DictationActivationMode mode, DictationTrigger trigger, bool skipPersistence,
                        std::optional<OnboardingDemoContext>) override
    {
        starts.push_back(mode);
        lastTrigger = trigger;
        lastSkipPersistence = skipPersistence;
    }
    QCoro::Task<void> stopDictation(DictationStopMethod method, std::optional<QUuid> expected) override
    {
        stops.emplace_back(method, expected);
        co_return;
    }
    QCoro::Task<void> releaseHoldSession(double duration, bool canHandOff, std::optional<QUuid> expected) override
    {
        releases.push_back({duration, canHandOff, expected});
        co_return;
    }
    void yieldToUsersShortcut(std::optional<QUuid> expected) override { yields.push_back(expected); }
    void updateActivationMode(DictationActivationMode mode) override { modeUpdates.push_back(mode); }
    bool isDictationActive() const override { return holdActive; }

    struct Release
    {
        double duration;
        bool canHandOff;
        std::optional<QUuid> expected;
    };

    DictationObservableState observable;
    std::optional<ActiveDictationSession> session;
    std::optional<QString> description;
    bool holdActive = false;
    std::vector<DictationActivationMode> starts;
    std::optional<DictationTrigger> lastTrigger;
    bool lastSkipPersistence = true;
    std::vector<std::pair<DictationStopMethod, std::optional<QUuid>>> stops;
    std::vector<Release> releases;
    std::vector<DictationActivationMode> modeUpdates;
    std::vector<std::optional<QUuid>> yields;
};

class FakeHistoryReader final : public TranscriptionHistoryReader
{
public:
    QCoro::Task<std::optional<QString>> lastTranscript() override
    {
        ++reads;
        std::optional<QString> value = stored;
        co_return value;
    }
    std::optional<QString> stored;
    int reads = 0;
};

class CountingDismisser final : public screenshot::MenuBarMenuDismissing
{
public:
    void dismissMenu() override { ++dismissals; }
    int dismissals = 0;
};

class DictationShortcutHandlerTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        DictationShortcutHandler::Dependencies services;
        services.currentUser = [this] { return observer; };
        services.observability = [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return observability;
        };
        services.orchestrator = [this] { return orchestrator; };
        services.transcriptionHistory = [this] { return history; };
        services.menuDismisser = [this] { return dismisser; };
        services.writer = [this](QString text) -> QCoro::Task<InsertionReport> {
            written.push_back(text);
            co_await clock.sleep(std::chrono::milliseconds(100));
            if (writeThrows)
                throw std::runtime_error("accessibility bus gone");
            InsertionReport report;
            report.success = writeSucceeds;
            report.outcome = writeSucceeds ? InsertionOutcome::verified : InsertionOutcome::pasteFailed;
            report.targetBundleId = QStringLiteral("org.gnome.gedit");
            report.pasteAttempt = InsertionReport::PasteAttempt{
                QStringLiteral("KeyboardPaste"),
                InsertionReport::PasteAttempt::Outcome::failure(QStringLiteral("busy")), std::chrono::milliseconds(3)};
            report.duration = std::chrono::microseconds(12900);
            co_return report;
        };
        handler = DictationShortcutHandler::create(std::move(services),
                                                   std::make_shared<fdn::testing::CapturingLogHandler>(logs));
        fdn::testing::runUntilIdle(clock);
    }
    void TearDown() override
    {
        handler.reset();
        fdn::testing::runUntilIdle(clock);
        DictationStartupTrace::setCurrent(nullptr);
    }

    static ShortcutContext context(QString id, int keyCode, int modifiers, ShortcutGesture gesture)
    {
        ShortcutContext c;
        c.shortcut = ShortcutsKit::ShortcutIdentifier{std::move(id), keyCode, modifiers, false};
        c.gesture = gesture;
        c.detectedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
        return c;
    }
    // fn-Space, the default hands-free chord.
    static ShortcutContext fnSpace(ShortcutGesture gesture = ShortcutGesture::tap())
    {
        return context(QStringLiteral("key_49_mod_131072"), 49, 0x20000, gesture);
    }
    static ShortcutContext fn(ShortcutGesture gesture)
    {
        return context(QStringLiteral("key_63_mod_0"), 63, 0, gesture);
    }
    static ShortcutContext pasteChord(ShortcutGesture gesture = ShortcutGesture::tap())
    {
        return context(QStringLiteral("key_9_mod_4352"), 9, 0x1100, gesture);
    }
    ShortcutDispatchResolution handle(const ShortcutContext& c)
    {
        EXPECT_TRUE(handler->canHandle(c));
        auto resolution = fdn::testing::runTask(handler->handle(c), clock);
        fdn::testing::runUntilIdle(clock);
        return resolution;
    }
    std::vector<QString> triggeredNames() const
    {
        std::vector<QString> names;
        for (const auto& event : telemetry->events) {
            EXPECT_EQ(event.name().rawValue, QStringLiteral("shortcut.triggered"));
            names.push_back(*event.attributes().at(key("shortcut.name")).string());
        }
        return names;
    }
    bool logged(const QString& text) const
    {
        for (const QString& line : logs->lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    static QString attribute(const ShortcutDispatchResolution& r, const char* name)
    {
        const auto it = r.extraAttributes.find(key(name));
        return it == r.extraAttributes.end() ? QString() : *it->second.string();
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<FakeOrchestrator> orchestrator = std::make_shared<FakeOrchestrator>();
    std::shared_ptr<FakeHistoryReader> history = std::make_shared<FakeHistoryReader>();
    std::shared_ptr<CountingDismisser> dismisser = std::make_shared<CountingDismisser>();
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    std::vector<QString> written;
    bool writeSucceeds = true;
    bool writeThrows = false;
    std::shared_ptr<DictationShortcutHandler> handler;
};

TEST_F(DictationShortcutHandlerTest, HandsFreeTapWhenIdleStartsAHandsFreeSession)
{
    const auto r = handle(fnSpace());
    EXPECT_EQ(r,
              (ShortcutDispatchResolution{"hands_free",
                                          "dictation",
                                          QStringLiteral("tap"),
                                          ShortcutDispatchOutcome::accepted,
                                          {{key("shortcut.action"), QStringLiteral("start")}}}));
    EXPECT_EQ(orchestrator->description, QStringLiteral("handsFree tap"));
    EXPECT_EQ(orchestrator->starts, std::vector{DictationActivationMode::handsFree});
    EXPECT_EQ(orchestrator->lastTrigger, DictationTrigger::hotkey);
    EXPECT_FALSE(orchestrator->lastSkipPersistence);
    EXPECT_EQ(dismisser->dismissals, 1);
    ASSERT_EQ(triggeredNames(), std::vector<QString>{"hands_free_start"});
    const auto& attributes = telemetry->events[0].attributes();
    EXPECT_EQ(attributes.at(key("shortcut.trigger_variant")), TelemetryValue(QStringLiteral("tap")));
    EXPECT_EQ(attributes.at(key("shortcut.domain")), TelemetryValue(QStringLiteral("dictation")));
    EXPECT_EQ(attributes.at(key("shortcut.action_outcome")), TelemetryValue(QStringLiteral("executed")));
    EXPECT_EQ(telemetry->events[0].featureArea(), TelemetryFeatureArea::shortcuts);
}

TEST_F(DictationShortcutHandlerTest, ALongPressOfTheChordActsAsItsTapWithAChordReleaseVariant)
{
    const auto r = handle(fnSpace(ShortcutGesture::holdEnded(0.8)));
    EXPECT_EQ(attribute(r, "shortcut.action"), QStringLiteral("start"));
    EXPECT_EQ(telemetry->events.at(0).attributes().at(key("shortcut.trigger_variant")),
              TelemetryValue(QStringLiteral("chord_release")));
}

TEST_F(DictationShortcutHandlerTest, TheSameChordPressIsActedOnOnce)
{
    handle(fnSpace());
    const auto again = handle(fnSpace());
    EXPECT_EQ(again.outcome, ShortcutDispatchOutcome::ignored);
    EXPECT_EQ(attribute(again, "shortcut.ignored_reason"), QStringLiteral("duplicate_chord_origin"));
    EXPECT_EQ(telemetry->events.size(), 1u);
    ShortcutContext later = fnSpace();
    later.detectedAt = later.detectedAt.addMSecs(300);
    EXPECT_EQ(handle(later).outcome, ShortcutDispatchOutcome::accepted);
}

TEST_F(DictationShortcutHandlerTest, HandsFreeTapConvertsAHoldSessionAndStopsAHandsFreeOne)
{
    orchestrator->observable.setState(DictationState::recording());
    orchestrator->holdActive = true;
    EXPECT_EQ(attribute(handle(fnSpace()), "shortcut.action"), QStringLiteral("convert_from_hold"));
    EXPECT_EQ(orchestrator->modeUpdates, std::vector{DictationActivationMode::handsFree});
    EXPECT_TRUE(orchestrator->starts.empty());

    orchestrator->holdActive = false;
    orchestrator->session = ActiveDictationSession{QUuid::createUuid()};
    ShortcutContext next = fnSpace();
    next.detectedAt = next.detectedAt.addSecs(1);
    EXPECT_EQ(attribute(handle(next), "shortcut.action"), QStringLiteral("stop"));
    ASSERT_EQ(orchestrator->stops.size(), 1u);
    EXPECT_EQ(orchestrator->stops[0].first, DictationStopMethod::shortcut);
    EXPECT_EQ(orchestrator->stops[0].second, orchestrator->session->id);
}

TEST_F(DictationShortcutHandlerTest, HandsFreeWhileTranscribingOrInsertingIsAStateGuard)
{
    int second = 0;
    for (auto state : {DictationState::transcribing(), DictationState::inserting()}) {
        orchestrator->observable.setState(state);
        ShortcutContext c = fnSpace();
        c.detectedAt = c.detectedAt.addSecs(++second);
        const auto r = handle(c);
        EXPECT_EQ(r.outcome, ShortcutDispatchOutcome::ignored);
        EXPECT_EQ(attribute(r, "shortcut.ignored_reason"), QStringLiteral("state_guard"));
        EXPECT_EQ(attribute(r, "dictation.coordinator_state"), state.description());
    }
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(DictationShortcutHandlerTest, SettingMatchFollowsActivationAndGesture)
{
    const ShortcutSetting doubleTapSpace{ShortcutActivationType::doubleTap, KeyCombo::make(49, 0x20000), false, {}};
    EXPECT_FALSE(DictationShortcutHandler::matches(fnSpace(), doubleTapSpace));
    EXPECT_TRUE(DictationShortcutHandler::matches(fnSpace(ShortcutGesture::doubleTap()), doubleTapSpace));

    const ShortcutSetting doubleTapFn{ShortcutActivationType::doubleTap, KeyCombo::make(63, 0), false, {}};
    ShortcutContext doubledFn = context(QStringLiteral("doubled_fn"), 0, 0x20000, ShortcutGesture::doubleTap());
    doubledFn.shortcut.isDoubledModifier = true;
    ShortcutContext doubledShift = context(QStringLiteral("doubled_shift"), 0, 0x200, ShortcutGesture::doubleTap());
    doubledShift.shortcut.isDoubledModifier = true;
    EXPECT_TRUE(DictationShortcutHandler::matches(doubledFn, doubleTapFn));
    EXPECT_FALSE(DictationShortcutHandler::matches(doubledShift, doubleTapFn));

    const ShortcutSetting unset{ShortcutActivationType::tap, KeyCombo::empty(), false, {}};
    EXPECT_FALSE(
        DictationShortcutHandler::matches(context(QStringLiteral("key_0_mod_0"), 0, 0, ShortcutGesture::tap()), unset));
}

TEST_F(DictationShortcutHandlerTest, HoldToDictateStartsAndReleasesWithThePressDuration)
{
    EXPECT_EQ(attribute(handle(fn(ShortcutGesture::holdStarted())), "shortcut.action"), QStringLiteral("start"));
    EXPECT_EQ(orchestrator->starts, std::vector{DictationActivationMode::hold});
    EXPECT_EQ(orchestrator->description, QStringLiteral("holdToDictate hold_started"));

    orchestrator->observable.setState(DictationState::recording());
    orchestrator->holdActive = true;
    orchestrator->session = ActiveDictationSession{QUuid::createUuid()};
    const auto r = handle(fn(ShortcutGesture::holdEnded(0.4567)));
    EXPECT_EQ(attribute(r, "shortcut.action"), QStringLiteral("stop"));
    EXPECT_EQ(r.activationType, QStringLiteral("hold"));
    ASSERT_EQ(orchestrator->releases.size(), 1u);
    EXPECT_EQ(orchestrator->releases[0].duration, 0.4567);
    EXPECT_TRUE(orchestrator->releases[0].canHandOff);
    EXPECT_EQ(orchestrator->releases[0].expected, orchestrator->session->id);
    EXPECT_TRUE(logged(QStringLiteral("pressDuration=456ms, canHandOff=true)")));
    EXPECT_EQ(triggeredNames(), (std::vector<QString>{"hold_to_dictate_start", "hold_to_dictate_stop"}));
}

// A key pressed while a modifier-only dictation key is held: a key of its own makes the press the
// user's shortcut (Right Control+A), and the dictation it started goes without a release; another
// dictation combination, Escape, a modifier or a key that went down before does not.
struct KeyDuringTheHold
{
    const char* name;
    // Which key starts the dictation: "fn" (Right Control, hold to dictate), "rightAlt" (a lone
    // modifier, hold to dictate) or "handsFreeRightAlt" (a lone modifier, hands-free on its hold).
    const char* dictationKey;
    ShortcutsKit::ShortcutIdentifier other;
    // Nanoseconds; the dictation key went down at 1000.
    std::uint64_t otherPressedAt;
    bool dropped;
};

class DictationKeyDuringTheHold : public DictationShortcutHandlerTest,
                                  public ::testing::WithParamInterface<KeyDuringTheHold>
{
protected:
    ShortcutContext dictationKey(ShortcutGesture gesture, int press) const
    {
        const QString kind = QString::fromLatin1(GetParam().dictationKey);
        ShortcutContext c = kind == QLatin1String("fn") ? fn(gesture)
                                                        : context(QStringLiteral("modifier_opt"), 0, 0x800, gesture);
        c.detectedAt = c.detectedAt.addSecs(press * 10);
        c.eventTimestampNs = 1000 + std::uint64_t(press) * 10'000'000'000ULL;
        return c;
    }
    void useTheSetting()
    {
        const QString kind = QString::fromLatin1(GetParam().dictationKey);
        if (kind == QLatin1String("fn"))
            return;
        const ShortcutSetting rightAlt{
            ShortcutActivationType::hold,
            KeyCombo::fromSpecs(
                0, {ShortcutsKit::ModifierSpec(ShortcutsKit::Modifier::option, ShortcutsKit::KeySide::right)},
                std::nullopt, true),
            false,
            {}};
        const auto dictation = observer->interactor->dictation();
        const auto setting = kind == QLatin1String("rightAlt") ? dictation->holdToDictateShortcut
                                                               : dictation->handsFreeShortcut;
        fdn::testing::runTask(setting->set(rightAlt), clock);
        fdn::testing::runUntilIdle(clock);
    }
    std::optional<ShortcutDispatchResolution> dispatch(const ShortcutContext& c)
    {
        auto resolution = fdn::testing::runTask(handler->dispatch(c), clock);
        fdn::testing::runUntilIdle(clock);
        return resolution;
    }
};

TEST_P(DictationKeyDuringTheHold, DropsTheDictationOnlyForAKeyOfItsOwn)
{
    const KeyDuringTheHold& c = GetParam();
    useTheSetting();
    ASSERT_TRUE(dispatch(dictationKey(ShortcutGesture::holdStarted(), 0)));
    ASSERT_EQ(orchestrator->starts.size(), 1u);
    const QUuid session = QUuid::createUuid();
    orchestrator->observable.setState(DictationState::recording());
    orchestrator->holdActive = true;
    orchestrator->session = ActiveDictationSession{session};

    ShortcutContext other = context(c.other.id, c.other.keyCode, c.other.modifiers, ShortcutGesture::holdStarted());
    other.eventTimestampNs = c.otherPressedAt;
    dispatch(other);
    other.gesture = ShortcutGesture::holdEnded(0.1);
    dispatch(other);
    const auto released = dispatch(dictationKey(ShortcutGesture::holdEnded(0.3), 0));
    dispatch(dictationKey(ShortcutGesture::tap(), 0));

    if (c.dropped) {
        EXPECT_EQ(orchestrator->yields, std::vector<std::optional<QUuid>>{session});
        // Its release and tap are part of the user's shortcut too: nothing stops or starts.
        EXPECT_TRUE(orchestrator->releases.empty());
        EXPECT_TRUE(orchestrator->stops.empty());
        EXPECT_EQ(orchestrator->starts.size(), 1u);
        ASSERT_TRUE(released);
        EXPECT_EQ(attribute(*released, "shortcut.ignored_reason"), QStringLiteral("part_of_another_shortcut"));
    } else {
        EXPECT_TRUE(orchestrator->yields.empty());
        EXPECT_EQ(orchestrator->releases.size() + orchestrator->stops.size(), 1u);
    }

    // The next press of the key dictates as ever.
    orchestrator->observable.setState(DictationState::idle(DictationIdleContext::clean()));
    orchestrator->holdActive = false;
    dispatch(dictationKey(ShortcutGesture::holdStarted(), 1));
    EXPECT_EQ(orchestrator->starts.size(), 2u);
    EXPECT_EQ(orchestrator->yields.size(), c.dropped ? 1u : 0u);
}

const ShortcutsKit::ShortcutIdentifier letterWithFn{QStringLiteral("key_0_mod_131072"), 0, 0x20000, false};
const ShortcutsKit::ShortcutIdentifier letterWithAlt{QStringLiteral("key_0_mod_2048"), 0, 0x800, false};

INSTANTIATE_TEST_SUITE_P(
    Keys, DictationKeyDuringTheHold,
    ::testing::Values(
        KeyDuringTheHold{"aLetter", "fn", letterWithFn, 2000, true},
        KeyDuringTheHold{"aLetterWithALoneModifier", "rightAlt", letterWithAlt, 2000, true},
        KeyDuringTheHold{"aLetterWithTheHandsFreeKey", "handsFreeRightAlt", letterWithAlt, 2000, true},
        KeyDuringTheHold{
            "theHandsFreeChord", "fn", {QStringLiteral("key_49_mod_131072"), 49, 0x20000, false}, 2000, false},
        KeyDuringTheHold{"anotherModifier", "fn", {QStringLiteral("modifier_shift"), 0, 0x200, false}, 2000, false},
        // The dictation's own cancel key: the pill's watch cancels it with its Undo.
        KeyDuringTheHold{"escape", "fn", {QStringLiteral("key_53_mod_131072"), 53, 0x20000, false}, 2000, false},
        KeyDuringTheHold{
            "escapeWithALoneModifier", "rightAlt", {QStringLiteral("key_53_mod_2048"), 53, 0x800, false}, 2000, false},
        KeyDuringTheHold{"aLetterDownBeforeTheKey", "fn", letterWithFn, 500, false}),
    [](const ::testing::TestParamInfo<KeyDuringTheHold>& key) { return std::string(key.param.name); });

TEST_F(DictationShortcutHandlerTest, HoldEndWithoutAHoldSessionCallsNothing)
{
    const auto r = handle(fn(ShortcutGesture::holdEnded(0.5)));
    EXPECT_EQ(r.outcome, ShortcutDispatchOutcome::ignored);
    EXPECT_EQ(attribute(r, "shortcut.ignored_reason"), QStringLiteral("state_guard"));
    EXPECT_TRUE(orchestrator->releases.empty());
}

TEST_F(DictationShortcutHandlerTest, HoldStartWhileHandsFreeRecordsStopsThatSession)
{
    orchestrator->observable.setState(DictationState::recording());
    EXPECT_EQ(attribute(handle(fn(ShortcutGesture::holdStarted())), "shortcut.action"),
              QStringLiteral("stop_hands_free"));
    EXPECT_EQ(orchestrator->stops.size(), 1u);
}

TEST_F(DictationShortcutHandlerTest, HandOffNeedsATapHandsFreeAndItsKeyHeld)
{
    ShortcutContext c = fn(ShortcutGesture::holdEnded(1));
    EXPECT_TRUE(handler->canHandOffToHandsFree(c));
    c.concurrentlyHeldKeyCodes = std::vector<int>{12};
    EXPECT_FALSE(handler->canHandOffToHandsFree(c));
    c.concurrentlyHeldKeyCodes = std::vector<int>{12, 49};
    EXPECT_TRUE(handler->canHandOffToHandsFree(c));

    fdn::testing::runTask(observer->interactor->dictation()->handsFreeShortcut->set(ShortcutSetting{
                              ShortcutActivationType::doubleTap, KeyCombo::make(49, 0x20000), false, {}}),
                          clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(handler->canHandOffToHandsFree(c));
}

TEST_F(DictationShortcutHandlerTest, ChangedSettingIsUsedByTheNextCanHandle)
{
    const ShortcutContext optionA = context(QStringLiteral("key_0_mod_2048"), 0, 0x800, ShortcutGesture::holdStarted());
    EXPECT_FALSE(handler->canHandle(optionA));
    fdn::testing::runTask(observer->interactor->dictation()->holdToDictateShortcut->set(
                              ShortcutSetting{ShortcutActivationType::hold, KeyCombo::make(0, 0x800), false, {}}),
                          clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(handler->canHandle(optionA));
    EXPECT_FALSE(handler->canHandle(fn(ShortcutGesture::holdStarted())));
}

TEST_F(DictationShortcutHandlerTest, PasteFallsBackToTheHistoryAndClearsItsFlag)
{
    orchestrator->observable.setLastTranscription(QStringLiteral("  "));
    const auto r = handle(pasteChord());
    EXPECT_EQ(attribute(r, "shortcut.action"), QStringLiteral("insert"));
    EXPECT_EQ(history->reads, 1);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(logged(QStringLiteral("Paste last transcript: no transcript available.")));
    EXPECT_FALSE(handler->isPasteLastTranscriptInFlight());
    EXPECT_EQ(triggeredNames(), std::vector<QString>{"paste_last_transcript"});
}

TEST_F(DictationShortcutHandlerTest, PasteWritesTheLastTranscriptUntrimmedAndRefusesOverlap)
{
    orchestrator->observable.setLastTranscription(QStringLiteral(" hello "));
    writeSucceeds = false;
    EXPECT_TRUE(handler->canHandle(pasteChord()));
    auto first = fdn::testing::runTask(handler->handle(pasteChord()), clock);
    EXPECT_EQ(attribute(first, "shortcut.action"), QStringLiteral("insert"));
    // The write is still running.
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(handler->isPasteLastTranscriptInFlight());
    const auto second = fdn::testing::runTask(handler->handle(pasteChord()), clock);
    EXPECT_EQ(attribute(second, "shortcut.ignored_reason"), QStringLiteral("already_in_flight"));
    clock.advance(std::chrono::milliseconds(100));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(written, std::vector<QString>{" hello "});
    EXPECT_FALSE(handler->isPasteLastTranscriptInFlight());
    EXPECT_TRUE(
        logged(QStringLiteral("Paste last transcript: insertion failed - "
                              "PasteFailed \u2192 KeyboardPaste(failure(busy)) | target=org.gnome.gedit | 12ms")));
}

TEST_F(DictationShortcutHandlerTest, AWriteThatThrowsStillEndsThePaste)
{
    orchestrator->observable.setLastTranscription(QStringLiteral("hello"));
    writeThrows = true;
    handle(pasteChord());
    clock.advance(std::chrono::milliseconds(100));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(handler->isPasteLastTranscriptInFlight());
    EXPECT_TRUE(logged(QStringLiteral("Paste last transcript: insertion failed - accessibility bus gone")));
    writeThrows = false;
    EXPECT_EQ(attribute(handle(pasteChord()), "shortcut.action"), QStringLiteral("insert"));
    // Let the second write end while the clock lives; a paste left waiting keeps the handler.
    clock.advance(std::chrono::milliseconds(100));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(written, (std::vector<QString>{"hello", "hello"}));
    EXPECT_FALSE(handler->isPasteLastTranscriptInFlight());
}

TEST_F(DictationShortcutHandlerTest, PasteDuringADictationIsAStateGuard)
{
    for (auto state : {DictationState::recording(), DictationState::transcribing(), DictationState::inserting(),
                       DictationState::cancelled()}) {
        orchestrator->observable.setState(state);
        const auto r = handle(pasteChord());
        EXPECT_EQ(attribute(r, "shortcut.ignored_reason"), QStringLiteral("state_guard"));
    }
    EXPECT_TRUE(written.empty());
}

TEST_F(DictationShortcutHandlerTest, ALongPressOfThePasteChordIsUnresolved)
{
    const auto r = handle(pasteChord(ShortcutGesture::holdEnded(0.7)));
    EXPECT_EQ(r,
              (ShortcutDispatchResolution{"unresolved",
                                          "unresolved",
                                          QStringLiteral("hold"),
                                          ShortcutDispatchOutcome::noHandler,
                                          {{key("shortcut.ignored_reason"), QStringLiteral("gesture_mismatch")}}}));
}

TEST_F(DictationShortcutHandlerTest, TheStartMarksTheCurrentTrace)
{
    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("processor.eventReceived"));
    DictationStartupTrace::setCurrent(trace);
    handle(fnSpace());
    std::vector<QString> names;
    for (const auto& entry : trace->entries())
        names.push_back(entry.label);
    EXPECT_EQ(names,
              (std::vector<QString>{"processor.eventReceived", "handler.handleEntry", "handler.beginDictation"}));
}

TEST(DictationStateTest, TextForms)
{
    EXPECT_EQ(DictationState::idle().description(),
              QStringLiteral("idle(DictationFlow.DictationState.IdleContext.clean)"));
    EXPECT_EQ(DictationState::transcribing().description(), QStringLiteral("transcribing"));
}

} // namespace
