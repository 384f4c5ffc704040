#include "Shortcuts/playback_shortcut_handler.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/tests/fake_playback.h"

#include "Settings/playback_user_settings.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;
using playback::AudioState;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

// Control-Shift with a letter: chords.
constexpr int chordMods = 0x1200;
constexpr int playKey = 35, pauseKey = 31, fasterKey = 24, slowerKey = 27, forwardKey = 124, backwardKey = 123,
              toggleKey = 49;

class PlaybackShortcutHandlerTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        const auto settings = observer->interactor->playback();
        set(settings->playShortcut, ShortcutActivationType::tap, playKey);
        set(settings->pauseShortcut, ShortcutActivationType::tap, pauseKey);
        set(settings->increaseSpeedShortcut, ShortcutActivationType::hold, fasterKey);
        set(settings->decreaseSpeedShortcut, ShortcutActivationType::hold, slowerKey);
        set(settings->forwardShortcut, ShortcutActivationType::hold, forwardKey);
        set(settings->backwardShortcut, ShortcutActivationType::hold, backwardKey);
        set(settings->playPauseShortcut, ShortcutActivationType::doubleTap, toggleKey);
        PlaybackShortcutHandler::Dependencies services;
        services.interactor = [this] { return interactor; };
        services.currentUser = [this] { return observer; };
        services.observability = [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return observability;
        };
        services.audioService = [this] { return audio; };
        handler = PlaybackShortcutHandler::create(std::move(services), {}, clock);
        fdn::testing::runUntilIdle(clock);
    }
    void TearDown() override
    {
        handler.reset();
        fdn::testing::runUntilIdle(clock);
    }
    void set(const SettingPtr<ShortcutSetting>& setting, ShortcutActivationType type, int keyCode)
    {
        fdn::testing::runTask(setting->set(ShortcutSetting{type, KeyCombo::make(keyCode, chordMods), false, {}}),
                              clock);
    }
    static ShortcutContext context(int keyCode, ShortcutGesture gesture, int second = 7)
    {
        ShortcutContext c;
        c.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_%1_mod_4608").arg(keyCode), keyCode,
                                                      chordMods, false};
        c.gesture = gesture;
        c.detectedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, second), Qt::UTC);
        return c;
    }
    ShortcutDispatchResolution handle(const ShortcutContext& c)
    {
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
    static ShortcutDispatchResolution resolution(const char* name, const char* type, ShortcutDispatchOutcome outcome,
                                                 TelemetryAttributes extra = {})
    {
        return ShortcutDispatchResolution{QString::fromLatin1(name), QStringLiteral("playback"),
                                          QString::fromLatin1(type), outcome, std::move(extra)};
    }
    static TelemetryAttributes ignoredBecause(const char* reason)
    {
        return {{key("shortcut.ignored_reason"), QString::fromLatin1(reason)}};
    }
    static TelemetryAttributes phase(const char* value)
    {
        return {{key("shortcut.phase"), QString::fromLatin1(value)}};
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<shortcuts_testing::FakeInteractor> interactor =
        std::make_shared<shortcuts_testing::FakeInteractor>();
    std::shared_ptr<shortcuts_testing::FakeAudioService> audio =
        std::make_shared<shortcuts_testing::FakeAudioService>();
    std::shared_ptr<PlaybackShortcutHandler> handler;
};

TEST_F(PlaybackShortcutHandlerTest, TakesOnlyTheStoredCombinationsAndTheToggleOnlyWithTheDoubleTapOption)
{
    EXPECT_TRUE(handler->canHandle(context(playKey, ShortcutGesture::doubleTap())));
    EXPECT_TRUE(handler->canHandle(context(backwardKey, ShortcutGesture::tap())));
    EXPECT_FALSE(handler->canHandle(context(toggleKey, ShortcutGesture::doubleTap())));
    EXPECT_FALSE(handler->canHandle(context(40, ShortcutGesture::tap())));

    fdn::testing::runTask(observer->interactor->playback()->doubleTapOptionEnabled->set(true), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(handler->canHandle(context(toggleKey, ShortcutGesture::doubleTap())));
    EXPECT_EQ(handle(context(toggleKey, ShortcutGesture::doubleTap())),
              resolution("play_pause_toggle", "doubleTap", ShortcutDispatchOutcome::accepted));
    EXPECT_EQ(handle(context(toggleKey, ShortcutGesture::tap())),
              resolution("play_pause_toggle", "doubleTap", ShortcutDispatchOutcome::ignored,
                         ignoredBecause("gesture_mismatch")));
    EXPECT_EQ(interactor->calls, QStringList{QStringLiteral("playSelection")});
    EXPECT_EQ(triggeredNames(), std::vector<QString>{QStringLiteral("play_pause_toggle")});
}

TEST_F(PlaybackShortcutHandlerTest, PlayAndPauseFireOnTapOrChordReleaseOncePerPress)
{
    EXPECT_EQ(handle(context(playKey, ShortcutGesture::tap())),
              resolution("play", "tap", ShortcutDispatchOutcome::accepted));
    // The same press delivered again.
    EXPECT_EQ(handle(context(playKey, ShortcutGesture::holdEnded(0.3))),
              resolution("play", "tap", ShortcutDispatchOutcome::ignored, ignoredBecause("duplicate_chord_origin")));
    EXPECT_EQ(handle(context(pauseKey, ShortcutGesture::holdEnded(0.3), 9)),
              resolution("pause", "tap", ShortcutDispatchOutcome::accepted));
    EXPECT_EQ(handle(context(pauseKey, ShortcutGesture::holdStarted(), 10)),
              resolution("pause", "tap", ShortcutDispatchOutcome::ignored, ignoredBecause("gesture_mismatch")));
    EXPECT_EQ(interactor->calls, (QStringList{QStringLiteral("playSelection"), QStringLiteral("togglePlayback")}));
    EXPECT_EQ(triggeredNames(), (std::vector<QString>{QStringLiteral("play"), QStringLiteral("pause")}));
    const auto& attributes = telemetry->events.front().attributes();
    EXPECT_EQ(*attributes.at(key("shortcut.domain")).string(), QStringLiteral("playback"));
    EXPECT_EQ(*attributes.at(key("shortcut.activation_type")).string(), QStringLiteral("tap"));
}

TEST_F(PlaybackShortcutHandlerTest, HoldingSpeedStepsAtOnceAndEveryQuarterSecondUntilReleased)
{
    audio->stateValue = AudioState::playing;
    EXPECT_EQ(handle(context(fasterKey, ShortcutGesture::holdStarted())),
              resolution("increase_speed", "hold", ShortcutDispatchOutcome::accepted, phase("hold_start")));
    EXPECT_EQ(interactor->calls.size(), 1);
    clock.advance(240ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(interactor->calls.size(), 1);
    clock.advance(10ms);
    fdn::testing::runUntilIdle(clock);
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(interactor->calls, QStringList(3, QStringLiteral("increaseSpeed")));

    EXPECT_EQ(handle(context(fasterKey, ShortcutGesture::holdEnded(0.5))),
              resolution("increase_speed", "hold", ShortcutDispatchOutcome::accepted, phase("hold_end")));
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(interactor->calls.size(), 3);
    EXPECT_FALSE(handler->hasSpeedChangeTask());
    EXPECT_EQ(
        triggeredNames(),
        (std::vector<QString>{QStringLiteral("increase_speed_hold_start"), QStringLiteral("increase_speed_hold_end")}));
}

TEST_F(PlaybackShortcutHandlerTest, SkipsRepeatEveryTenthOfASecondAndStopWhenTheReadingEnds)
{
    audio->stateValue = AudioState::paused;
    handle(context(backwardKey, ShortcutGesture::holdStarted()));
    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);
    // A new direction replaces the running skip; the speed task is another matter.
    handle(context(forwardKey, ShortcutGesture::holdStarted()));
    handle(context(slowerKey, ShortcutGesture::holdStarted()));
    EXPECT_TRUE(handler->hasSkipTask());
    EXPECT_TRUE(handler->hasSpeedChangeTask());
    audio->stateValue = AudioState::idle;
    clock.advance(300ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(
        audio->calls,
        (QStringList{QStringLiteral("skipBackward"), QStringLiteral("skipBackward"), QStringLiteral("skipForward")}));
    EXPECT_EQ(interactor->calls, QStringList{QStringLiteral("decreaseSpeed")});
    EXPECT_FALSE(handler->hasSkipTask());
    EXPECT_FALSE(handler->hasSpeedChangeTask());
}

TEST_F(PlaybackShortcutHandlerTest, TransportWithoutAReadingIsIgnoredAndStopsRepeats)
{
    struct Case
    {
        int keyCode;
        const char* name;
    };
    for (const Case& c : {Case{fasterKey, "increase_speed"}, Case{slowerKey, "decrease_speed"},
                          Case{forwardKey, "skip_forward"}, Case{backwardKey, "skip_backward"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handle(context(c.keyCode, ShortcutGesture::holdStarted())),
                  resolution(c.name, "hold", ShortcutDispatchOutcome::ignored, ignoredBecause("no_active_session")));
    }
    audio->stateValue = AudioState::playing;
    EXPECT_EQ(handle(context(forwardKey, ShortcutGesture::tap())),
              resolution("skip_forward", "hold", ShortcutDispatchOutcome::ignored, ignoredBecause("gesture_mismatch")));
    EXPECT_TRUE(interactor->calls.isEmpty());
    EXPECT_TRUE(audio->calls.isEmpty());
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(PlaybackShortcutHandlerTest, TheEarlierActionWinsASharedCombinationAndAnUnknownOneIsUnresolved)
{
    set(observer->interactor->playback()->pauseShortcut, ShortcutActivationType::tap, playKey);
    fdn::testing::runUntilIdle(clock);
    handle(context(playKey, ShortcutGesture::tap()));
    EXPECT_EQ(interactor->calls, QStringList{QStringLiteral("playSelection")});
    EXPECT_EQ(handle(context(40, ShortcutGesture::holdStarted())),
              (ShortcutDispatchResolution{QStringLiteral("unresolved"),
                                          QStringLiteral("unresolved"),
                                          QStringLiteral("hold"),
                                          ShortcutDispatchOutcome::noHandler,
                                          {}}));
}

} // namespace

// The read key's press prepares the reading; the release that reads takes it and every other end
// of the press drops it, any other key pressed during the press reading nothing at all. Events
// come down the chain as the processor hands them over: a key no link takes is only noticed.
TEST_F(PlaybackShortcutHandlerTest, TheReadKeysPressPreparesAndOnlyItsReadingReleaseKeepsIt)
{
    // The key's own identifier, or another press: a plain key with the chord's modifiers, or the
    // chord's own modifiers, alone and together, which a desktop may hand over after the key.
    constexpr int plainKey = 11;
    const ShortcutsKit::ShortcutIdentifier plainChord{QStringLiteral("key_11_mod_4608"), plainKey, chordMods, false};
    const ShortcutsKit::ShortcutIdentifier control{QStringLiteral("modifier_ctrl"), 0, 0x1000, false};
    const ShortcutsKit::ShortcutIdentifier controlOption{QStringLiteral("modonly_0_mod_4608"), 0, chordMods, false};
    struct Event
    {
        ShortcutGesture gesture;
        int keyCode; // the identifier of that shortcut key, or 0 with `other`
        std::optional<ShortcutsKit::ShortcutIdentifier> other = std::nullopt;
        // The key event's own time, where the keyboard layer gave one.
        std::optional<std::uint64_t> at = std::nullopt;
    };
    struct Case
    {
        const char* name;
        bool keyAlone;
        std::vector<Event> events;
        QStringList calls;
        QStringList preparations;
    };
    const ShortcutGesture down = ShortcutGesture::holdStarted();
    const ShortcutGesture up = ShortcutGesture::holdEnded(0.1);
    const std::vector<Case> cases{
        {"a chord released",
         false,
         {{down, playKey}, {ShortcutGesture::holdEnded(0.3), playKey}, {ShortcutGesture::tap(), playKey}},
         {QStringLiteral("playSelection")},
         {QStringLiteral("prepare")}},
        {"a chord held long still reads on its release",
         false,
         {{down, playKey}, {ShortcutGesture::holdEnded(2.5), playKey}},
         {QStringLiteral("playSelection")},
         {QStringLiteral("prepare")}},
        {"a key alone tapped",
         true,
         {{down, playKey}, {ShortcutGesture::holdEnded(0.1), playKey}, {ShortcutGesture::tap(), playKey}},
         {QStringLiteral("playSelection")},
         {QStringLiteral("prepare")}},
        {"a key alone held",
         true,
         {{down, playKey}, {ShortcutGesture::holdEnded(0.6), playKey}},
         {},
         {QStringLiteral("prepare"), QStringLiteral("drop")}},
        {"a second shortcut pressed meanwhile",
         false,
         {{down, playKey},
          {down, slowerKey},
          {up, slowerKey},
          {ShortcutGesture::holdEnded(0.3), playKey},
          {ShortcutGesture::tap(), playKey}},
         {},
         {QStringLiteral("prepare"), QStringLiteral("drop")}},
        {"a plain key pressed meanwhile",
         false,
         {{down, playKey},
          {down, 0, plainChord},
          {up, 0, plainChord},
          {ShortcutGesture::holdEnded(0.3), playKey},
          {ShortcutGesture::tap(), playKey}},
         {},
         {QStringLiteral("prepare"), QStringLiteral("drop")}},
        {"a plain key pressed later, its events arriving with the chord's",
         false,
         {{down, playKey, std::nullopt, 2'000'000},
          {down, 0, plainChord, 3'000'000},
          {up, 0, plainChord, 4'000'000},
          {ShortcutGesture::holdEnded(0.3), playKey, std::nullopt, 5'000'000}},
         {},
         {QStringLiteral("prepare"), QStringLiteral("drop")}},
        {"the chord's own modifiers handed over after its key",
         false,
         {{down, playKey, std::nullopt, 3'000'000},
          {down, 0, control, 1'000'000},
          {down, 0, controlOption, 2'000'000},
          {ShortcutGesture::holdEnded(0.3), playKey, std::nullopt, 4'000'000}},
         {QStringLiteral("playSelection")},
         {QStringLiteral("prepare")}},
    };
    int second = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++second;
        interactor->calls.clear();
        interactor->preparations.clear();
        const int modifiers = c.keyAlone ? 0 : chordMods;
        fdn::testing::runTask(observer->interactor->playback()->playShortcut->set(ShortcutSetting{
                                  ShortcutActivationType::tap, KeyCombo::make(playKey, modifiers), false, {}}),
                              clock);
        fdn::testing::runUntilIdle(clock);
        for (const Event& e : c.events) {
            ShortcutContext event = context(e.keyCode, e.gesture, second);
            if (e.other)
                event.shortcut = *e.other;
            else if (e.keyCode == playKey && c.keyAlone)
                event.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_35_mod_0"), playKey, 0, false};
            event.eventTimestampNs = e.at;
            fdn::testing::runTask(handler->dispatch(event), clock);
            fdn::testing::runUntilIdle(clock);
        }
        // Past the wait for a tap that follows the end of a press.
        clock.advance(PlaybackShortcutHandler::tapAfterReleaseWait + 10ms);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(interactor->calls, c.calls);
        EXPECT_EQ(interactor->preparations, c.preparations);
    }
}
