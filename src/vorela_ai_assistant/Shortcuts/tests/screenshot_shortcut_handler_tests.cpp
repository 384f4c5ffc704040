#include "Shortcuts/screenshot_shortcut_handler.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/tests/fake_playback.h"

#include "Settings/playback_user_settings.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/run.h"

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

constexpr int screenshotKey = 1, mods = 0x1200;

class ScreenshotShortcutHandlerTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        store(ShortcutActivationType::tap);
        ScreenshotShortcutHandler::Dependencies services;
        services.interactor = [this] { return interactor; };
        services.currentUser = [this] { return observer; };
        services.observability = [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return observability;
        };
        handler = ScreenshotShortcutHandler::create(std::move(services), clock);
        fdn::testing::runUntilIdle(clock);
    }
    void TearDown() override
    {
        handler.reset();
        fdn::testing::runUntilIdle(clock);
    }
    void store(ShortcutActivationType type)
    {
        fdn::testing::runTask(observer->interactor->playback()->screenshotShortcut->set(
                                  ShortcutSetting{type, KeyCombo::make(screenshotKey, mods), false, {}}),
                              clock);
        fdn::testing::runUntilIdle(clock);
    }
    static ShortcutContext context(ShortcutGesture gesture, int keyCode = screenshotKey)
    {
        ShortcutContext c;
        c.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_%1_mod_4608").arg(keyCode), keyCode, mods,
                                                      false};
        c.gesture = gesture;
        c.detectedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
        return c;
    }
    ShortcutDispatchResolution handle(const ShortcutContext& c)
    {
        auto resolution = fdn::testing::runTask(handler->handle(c), clock);
        fdn::testing::runUntilIdle(clock);
        return resolution;
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<shortcuts_testing::FakeInteractor> interactor =
        std::make_shared<shortcuts_testing::FakeInteractor>();
    std::shared_ptr<ScreenshotShortcutHandler> handler;
};

TEST_F(ScreenshotShortcutHandlerTest, TakesTheCombinationOnlyWithTheGesturesOfItsActivationType)
{
    struct Case
    {
        ShortcutActivationType type;
        std::vector<ShortcutGesture> taken;
    };
    const std::vector<ShortcutGesture> all{ShortcutGesture::tap(),         ShortcutGesture::doubleTap(),
                                           ShortcutGesture::holdStarted(), ShortcutGesture::holdEnded(0.4),
                                           ShortcutGesture::fnDown(),      ShortcutGesture::fnUp()};
    // A tap's press and release come too: the press prepares what its tap shows.
    for (const Case& c :
         {Case{ShortcutActivationType::tap,
               {ShortcutGesture::tap(), ShortcutGesture::holdStarted(), ShortcutGesture::holdEnded(0.4)}},
          Case{ShortcutActivationType::doubleTap, {ShortcutGesture::doubleTap()}},
          Case{ShortcutActivationType::hold, {ShortcutGesture::holdStarted()}}}) {
        store(c.type);
        for (const ShortcutGesture& gesture : all) {
            SCOPED_TRACE(qPrintable(ShortcutsKit::rawValue(c.type) + QStringLiteral(" ") + gesture.name()));
            EXPECT_EQ(handler->canHandle(context(gesture)),
                      std::find(c.taken.begin(), c.taken.end(), gesture) != c.taken.end());
        }
        EXPECT_FALSE(handler->canHandle(context(c.taken.front(), screenshotKey + 1)));
    }
}

TEST_F(ScreenshotShortcutHandlerTest, RecordsAnAttemptThenStartsTheScreenshotReading)
{
    EXPECT_EQ(handle(context(ShortcutGesture::tap())),
              (ShortcutDispatchResolution{QStringLiteral("screenshot"),
                                          QStringLiteral("playback"),
                                          QStringLiteral("tap"),
                                          ShortcutDispatchOutcome::accepted,
                                          {}}));
    EXPECT_EQ(interactor->calls, QStringList{QStringLiteral("playScreenshot")});
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& attributes = telemetry->events.front().attributes();
    EXPECT_EQ(telemetry->events.front().name().rawValue, QStringLiteral("shortcut.triggered"));
    EXPECT_EQ(*attributes.at(key("shortcut.name")).string(), QStringLiteral("screenshot"));
    EXPECT_EQ(*attributes.at(key("shortcut.domain")).string(), QStringLiteral("playback"));
    EXPECT_EQ(*attributes.at(key("shortcut.action_outcome")).string(), QStringLiteral("attempted"));
}

TEST_F(ScreenshotShortcutHandlerTest, ASettingChangedAfterTakingIsAnsweredAsAGestureMismatch)
{
    const ShortcutContext press = context(ShortcutGesture::tap());
    ASSERT_TRUE(handler->canHandle(press));
    store(ShortcutActivationType::hold);
    EXPECT_EQ(handle(press),
              (ShortcutDispatchResolution{QStringLiteral("screenshot"),
                                          QStringLiteral("playback"),
                                          QStringLiteral("hold"),
                                          ShortcutDispatchOutcome::ignored,
                                          {{key("shortcut.ignored_reason"), QStringLiteral("gesture_mismatch")}}}));
    EXPECT_TRUE(interactor->calls.isEmpty());
    EXPECT_TRUE(telemetry->events.empty());
}

// The screenshot key's press prepares the capture; its tap shows it and every other end of the
// press drops it unseen, any other key pressed during the press capturing nothing at all. Where
// the key events carry their own times, a press handed over after ours counts only if it came
// after it: a desktop may deliver the chord's modifiers after its key.
TEST_F(ScreenshotShortcutHandlerTest, ThePressPreparesTheCaptureAndOnlyItsTapKeepsIt)
{
    // Another key's press noticed between the press and its release, and its key event's time.
    struct OtherPress
    {
        std::optional<std::uint64_t> at;
    };
    struct Case
    {
        const char* name;
        std::vector<ShortcutGesture> events;
        std::optional<OtherPress> otherPressMeanwhile;
        QStringList calls;
        QStringList preparations;
        size_t events_recorded;
    };
    // The screenshot key's own press.
    constexpr std::uint64_t pressedAt = 5'000'000;
    const ShortcutGesture down = ShortcutGesture::holdStarted();
    const std::vector<Case> cases{
        {"tapped",
         {down, ShortcutGesture::holdEnded(0.1), ShortcutGesture::tap()},
         std::nullopt,
         {QStringLiteral("playScreenshot")},
         {QStringLiteral("prepare screenshot")},
         1},
        {"held",
         {down, ShortcutGesture::holdEnded(0.6)},
         std::nullopt,
         {},
         {QStringLiteral("prepare screenshot"), QStringLiteral("drop screenshot")},
         0},
        {"another key pressed meanwhile",
         {down, ShortcutGesture::holdEnded(0.1), ShortcutGesture::tap()},
         OtherPress{std::nullopt},
         {},
         {QStringLiteral("prepare screenshot"), QStringLiteral("drop screenshot")},
         0},
        {"another key pressed later, handed over with the chord",
         {down, ShortcutGesture::holdEnded(0.1), ShortcutGesture::tap()},
         OtherPress{pressedAt + 1'000'000},
         {},
         {QStringLiteral("prepare screenshot"), QStringLiteral("drop screenshot")},
         0},
        {"a modifier of the chord handed over after its key",
         {down, ShortcutGesture::holdEnded(0.1), ShortcutGesture::tap()},
         OtherPress{pressedAt - 1'000'000},
         {QStringLiteral("playScreenshot")},
         {QStringLiteral("prepare screenshot")},
         1},
    };
    int second = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++second;
        interactor->calls.clear();
        interactor->preparations.clear();
        telemetry->events.clear();
        for (size_t i = 0; i < c.events.size(); ++i) {
            ShortcutContext event = context(c.events[i]);
            event.detectedAt = event.detectedAt.addSecs(second);
            event.eventTimestampNs = c.otherPressMeanwhile && c.otherPressMeanwhile->at ? std::optional(pressedAt + i)
                                                                                        : std::nullopt;
            if (i == 1 && c.otherPressMeanwhile) {
                ShortcutContext other = context(ShortcutGesture::holdStarted(), screenshotKey + 1);
                other.eventTimestampNs = c.otherPressMeanwhile->at;
                handler->noticeOtherShortcut(other);
                fdn::testing::runUntilIdle(clock);
            }
            ASSERT_TRUE(handler->canHandle(event));
            handle(event);
        }
        // Past the wait for a tap that follows the end of a press.
        clock.advance(ScreenshotShortcutHandler::tapAfterReleaseWait + std::chrono::milliseconds(10));
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(interactor->calls, c.calls);
        EXPECT_EQ(interactor->preparations, c.preparations);
        EXPECT_EQ(telemetry->events.size(), c.events_recorded) << "nothing reported before the tap";
    }
}

} // namespace
