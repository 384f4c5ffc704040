// The shortcut steps' service over real settings, the real mediator, recording telemetry and a
// hand-driven private shortcut service: the private service's four states, forwarding to every
// subscriber, saves with their conflicts and refreshes, what is swallowed, and health reports.
#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"

#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/forbidden_shortcuts.h"
#include "Onboarding/Adapters/tests/onboarding_shortcut_dependencies.h"
#include "Shortcuts/tests/fake_shortcuts_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using shortcuts_testing::FakeShortcutsService;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutEvent;
using ShortcutsKit::ShortcutSetting;
using K = AppUI::ShortcutConflictKind;

ShortcutEvent event(int keyCode, ShortcutsKit::ShortcutAction action)
{
    ShortcutsKit::ShortcutEventMetadata metadata;
    metadata.keyCode = keyCode;
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
    return ShortcutEvent(QUuid::createUuid(),
                         ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_%1").arg(keyCode), keyCode, 0, false},
                         action, ShortcutsKit::ShortcutDeliverySource::eventTap, now, now, std::nullopt, metadata);
}

QCoro::Task<std::optional<ShortcutEvent>> nextOf(fdn::AsyncStream<ShortcutEvent>& stream)
{
    std::optional<ShortcutEvent> value = co_await stream.next();
    co_return value;
}

ShortcutSetting forbiddenShortcutsFirst()
{
    return forbiddenShortcuts().front();
}

ShortcutSetting tap(KeyComboPtr combo)
{
    return {ShortcutActivationType::tap, std::move(combo), false, {ShortcutActivationType::tap}};
}

class AppOnboardingShortcutServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        adapter->invalidate();
        runUntilIdle(clock);
    }

    // The log lines of this test.
    QStringList adapterLogs() const { return logs->lines().mid(logsBefore); }
    std::optional<TelemetryValue> attribute(const TelemetryEvent& e, const char* key) const
    {
        const auto it = e.attributes().find(TelemetryAttributeKey(QString::fromLatin1(key)));
        if (it == e.attributes().end())
            return std::nullopt;
        return it->second;
    }
    QString text(const TelemetryEvent& e, const char* key) const
    {
        const std::optional<TelemetryValue> value = attribute(e, key);
        return value && value->string() ? *value->string() : QString();
    }
    // The lifecycle phases emitted since the last call.
    QStringList takePhases()
    {
        QStringList phases;
        for (std::size_t i = seen; i < telemetry->events.size(); ++i) {
            if (telemetry->events[i].name().rawValue == "onboarding.shortcut.lifecycle")
                phases << text(telemetry->events[i], "onboarding.shortcut.phase");
        }
        seen = telemetry->events.size();
        return phases;
    }
    const TelemetryEvent* lastNamed(const char* name) const
    {
        for (auto it = telemetry->events.rbegin(); it != telemetry->events.rend(); ++it)
            if (it->name().rawValue == QLatin1String(name))
                return &*it;
        return nullptr;
    }
    UserPreferencesInteractor& prefs() const { return *services.observer->interactor; }

    // Installed before the adapter makes its logger.
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = fdn::testing::processLogLines();
    qsizetype logsBefore = logs->lines().size();
    settings_testing::ObserverContainer services;
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::vector<std::shared_ptr<FakeShortcutsService>> made;
    std::shared_ptr<AppOnboardingShortcutService> adapter = std::make_shared<AppOnboardingShortcutService>(
        onboardingShortcutDependencies(services.currentUser(), telemetry, [this] {
            made.push_back(std::make_shared<FakeShortcutsService>());
            return made.back();
        }));
    std::size_t seen = 0;
};

TEST_F(AppOnboardingShortcutServiceTest, ShowsTheUsersShortcutsAndTheFixedDefaults)
{
    const ShortcutSetting dictation = adapter->defaultDictationShortcut();
    EXPECT_EQ(dictation.activationType, ShortcutActivationType::hold);
    EXPECT_EQ(dictation.keyCombo->keyCode(), 63);
    EXPECT_EQ(dictation.keyCombo->modifiers(), 0);
    EXPECT_FALSE(dictation.keyCombo->isModifierOnly());
    EXPECT_FALSE(dictation.isActivationModifiable);
    EXPECT_EQ(dictation.availableActivationTypes, std::vector{ShortcutActivationType::hold});
    EXPECT_NE(dictation.keyCombo, adapter->defaultDictationShortcut().keyCombo) << "built anew on each request";

    struct Case
    {
        ShortcutSetting fallback;
        int keyCode;
    };
    for (const Case& c :
         {Case{adapter->defaultListeningShortcut(), 0}, Case{adapter->defaultScreenshotShortcut(), 7}}) {
        EXPECT_EQ(c.fallback.keyCombo->keyCode(), c.keyCode);
        EXPECT_EQ(
            c.fallback.keyCombo->modifierSpecs(),
            (std::vector{ShortcutsKit::ModifierSpec(ShortcutsKit::Modifier::option, ShortcutsKit::KeySide::left)}));
        EXPECT_FALSE(c.fallback.keyCombo->isModifierOnly());
        EXPECT_EQ(c.fallback.activationType, ShortcutActivationType::tap);
        EXPECT_EQ(c.fallback.availableActivationTypes, std::vector{ShortcutActivationType::tap});
    }
    EXPECT_EQ(adapter->defaultListeningShortcut(), PlaybackUserSettings::defaultPlayShortcut());

    // The current ones are what the user holds, nothing written.
    EXPECT_EQ(runTask(adapter->currentDictationShortcut(), clock),
              DictationUserSettings::defaultHoldToDictateShortcut());
    const ShortcutSetting recorded{
        ShortcutActivationType::hold, KeyCombo::make(49, 0x1000), false, {ShortcutActivationType::hold}};
    runTask(prefs().dictation()->holdToDictateShortcut->set(recorded), clock);
    runTask(prefs().playback()->screenshotShortcut->set(tap(KeyCombo::make(17, 0x100))), clock);
    EXPECT_EQ(runTask(adapter->currentDictationShortcut(), clock), recorded);
    EXPECT_EQ(runTask(adapter->currentScreenshotShortcut(), clock).keyCombo->keyCode(), 17);
    EXPECT_EQ(runTask(adapter->currentListeningShortcut(), clock), PlaybackUserSettings::defaultPlayShortcut());
    EXPECT_TRUE(made.empty()) << "showing shortcuts makes no private service";
}

TEST_F(AppOnboardingShortcutServiceTest, MakesOneServiceThenPausesRestartsAndEndsIt)
{
    adapter->startListening();
    runUntilIdle(clock);
    ASSERT_EQ(made.size(), 1u);
    const std::shared_ptr<FakeShortcutsService> service = made[0];
    EXPECT_TRUE(service->active);
    EXPECT_TRUE(service->consumeFn);
    EXPECT_TRUE(service->health) << "health reports are heard";
    EXPECT_EQ(takePhases(), (QStringList{"start_called", "service_created"}));

    adapter->startListening();
    runUntilIdle(clock);
    EXPECT_EQ(takePhases(), (QStringList{"start_called", "service_reused", "forward_task_ended"}));

    adapter->stopListening();
    runUntilIdle(clock);
    EXPECT_FALSE(service->active);
    EXPECT_EQ(adapter->service(), service) << "kept for a later start";
    EXPECT_EQ(takePhases(), (QStringList{"stop_called", "stopped", "forward_task_ended"}));

    service->consumeFn = false;
    adapter->startListening();
    runUntilIdle(clock);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(service->active);
    EXPECT_EQ(service->starts, 2) << "created, then restarted; the reuse started nothing";
    EXPECT_FALSE(service->consumeFn) << "only a new service switches fn consumption on";
    EXPECT_EQ(takePhases(), (QStringList{"start_called", "service_restarted"}));

    auto before = adapter->events();
    adapter->invalidate();
    runUntilIdle(clock);
    EXPECT_FALSE(service->active);
    EXPECT_FALSE(adapter->service());
    EXPECT_EQ(takePhases(), (QStringList{"invalidated", "forward_task_ended"}));
    EXPECT_FALSE(runTask(nextOf(before), clock)) << "a stream taken before ends with it";
    auto after = adapter->events();
    EXPECT_FALSE(runTask(nextOf(after), clock)) << "a stream taken after is finished already";

    adapter->startListening();
    adapter->stopListening();
    const qsizetype lines = adapterLogs().size();
    adapter->invalidate();
    runUntilIdle(clock);
    EXPECT_EQ(made.size(), 1u) << "a start after the end makes nothing";
    EXPECT_EQ(takePhases(), (QStringList{"start_refused_invalidated", "stop_called", "stopped"}));
    EXPECT_EQ(adapterLogs().size(), lines) << "a second invalidate() says nothing";
    EXPECT_EQ(adapterLogs().filter("startListening() refused").size(), 1);

    const TelemetryEvent* lifecycle = lastNamed("onboarding.shortcut.lifecycle");
    ASSERT_TRUE(lifecycle);
    EXPECT_EQ(lifecycle->featureArea(), TelemetryFeatureArea::onboarding);
    EXPECT_EQ(lifecycle->privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(text(*lifecycle, "onboarding.step"), "onboarding_shortcut_service");
    EXPECT_EQ(text(*lifecycle, "shortcut.source"), "onboarding_shortcut_service");
    EXPECT_EQ(text(*lifecycle, "shortcut.domain"), "onboarding");
}

TEST_F(AppOnboardingShortcutServiceTest, EveryListeningSubscriberGetsEachEventOnce)
{
    auto first = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(adapter->events());
    auto second = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(adapter->events());
    adapter->startListening();
    adapter->startListening(); // the replaced forwarder must not forward as well
    runUntilIdle(clock);
    const std::shared_ptr<FakeShortcutsService> service = made.at(0);
    service->secureInput = true;
    service->eventSource.send(event(63, ShortcutsKit::ShortcutAction::holdStarted()));
    runUntilIdle(clock);

    for (const auto& stream : {first, second}) {
        const std::optional<ShortcutEvent> got = runTask(nextOf(*stream), clock);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->shortcut.keyCode, 63);
        EXPECT_EQ(got->action.kind(), ShortcutsKit::ShortcutAction::Kind::holdStarted);
    }
    const TelemetryEvent* forwarded = lastNamed("onboarding.shortcut.event");
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(text(*forwarded, "onboarding.shortcut.phase"), "service_forwarded");
    EXPECT_EQ(text(*forwarded, "shortcut.source"), "onboarding_shortcut_service");
    const std::optional<TelemetryValue> keyCode = attribute(*forwarded, "shortcut.key_code");
    ASSERT_TRUE(keyCode && keyCode->integer());
    EXPECT_EQ(*keyCode->integer(), 63);
    const std::optional<TelemetryValue> secure = attribute(*forwarded, "shortcut.secure_input_active");
    ASSERT_TRUE(secure && secure->boolean());
    EXPECT_TRUE(*secure->boolean()) << "as the service says at that moment";

    // Paused: nothing is handed on.
    adapter->stopListening();
    runUntilIdle(clock);
    service->eventSource.send(event(63, ShortcutsKit::ShortcutAction::holdEnded(1.5)));
    adapter->invalidate();
    runUntilIdle(clock);
    EXPECT_FALSE(runTask(nextOf(*first), clock)) << "the stream ends with no further event";
}

// Where the desktop runs the commands in place of the shortcuts, each comes to the listening steps
// as the user's shortcut's press: a tap of the read-aloud or screenshot keys, and for dictation a
// hold that the next command ends. While no step listens a command is not taken.
TEST_F(AppOnboardingShortcutServiceTest, ACommandComesToTheListeningStepsAsItsShortcutsPress)
{
    using Kind = AppOnboardingShortcutService::Kind;
    using Action = ShortcutsKit::ShortcutAction::Kind;
    runTask(prefs().playback()->screenshotShortcut->set(tap(KeyCombo::make(17, 0x100))), clock);
    EXPECT_FALSE(adapter->pressFromCommand(Kind::listening)) << "no step listens yet";
    auto events = adapter->events();
    adapter->startListening();
    runUntilIdle(clock);

    struct Case
    {
        Kind kind;
        ShortcutSetting setting;
        Action action;
    };
    const Case cases[] = {
        {Kind::listening, prefs().playback()->playShortcut->value(), Action::tap},
        {Kind::screenshot, prefs().playback()->screenshotShortcut->value(), Action::tap},
        {Kind::dictation, prefs().dictation()->holdToDictateShortcut->value(), Action::holdStarted},
        {Kind::dictation, prefs().dictation()->holdToDictateShortcut->value(), Action::holdEnded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        EXPECT_TRUE(adapter->pressFromCommand(c.kind));
        runUntilIdle(clock);
        const std::optional<ShortcutEvent> got = runTask(nextOf(events), clock);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->action.kind(), c.action);
        EXPECT_EQ(got->shortcut.keyCode, c.setting.keyCombo->keyCode());
        EXPECT_EQ(got->shortcut.modifiers, c.setting.keyCombo->modifiers());
        EXPECT_FALSE(got->shortcut.id.startsWith(QLatin1String("modifier_")));
    }

    adapter->stopListening();
    runUntilIdle(clock);
    EXPECT_FALSE(adapter->pressFromCommand(Kind::listening)) << "the step went";
}

TEST_F(AppOnboardingShortcutServiceTest, ARefusedChangeThrowsTheFieldsConflictAndStoresNothing)
{
    const KeyComboPtr taken = KeyCombo::make(40, 0x100);
    runTask(prefs().playback()->playShortcut->set(tap(taken)), clock);
    const ShortcutSetting before = prefs().dictation()->holdToDictateShortcut->value();
    ShortcutSetting offered = before;
    offered.keyCombo = taken;
    try {
        runTask(adapter->applyDictationShortcut(offered), clock);
        FAIL() << "accepted";
    } catch (const OnboardingFlow::DictationShortcutConflict& conflict) {
        EXPECT_EQ(conflict.field(), OnboardingFlow::DictationShortcutField::dictation);
        const auto* used = std::get_if<K::UsedByFeature>(&conflict.kind().value);
        ASSERT_TRUE(used);
        EXPECT_FALSE(used->name.isEmpty());
        EXPECT_EQ(conflict.keyCombo(), taken);
    }
    EXPECT_EQ(prefs().dictation()->holdToDictateShortcut->value(), before);
    const TelemetryEvent* detected = lastNamed("shortcut.conflict.detected");
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->severity(), TelemetrySeverity::warning);
    EXPECT_EQ(text(*detected, "shortcut.conflict_field"), "dictation");
    EXPECT_EQ(text(*detected, "shortcut.domain"), "onboarding");
    EXPECT_EQ(text(*detected, "shortcut.name"), "hold_to_dictate");
    EXPECT_TRUE(text(*detected, "shortcut.conflict_reason").startsWith("usedByFeature("));
    EXPECT_TRUE(made.empty());
}

TEST_F(AppOnboardingShortcutServiceTest, AnAcceptedChangeIsStoredAndRefreshesWhatIsSwallowed)
{
    // Without a service: stored, nothing made.
    const ShortcutSetting listening = tap(KeyCombo::make(40, 0x100));
    EXPECT_FALSE(runTask(adapter->applyListeningShortcut(listening), clock));
    EXPECT_EQ(prefs().playback()->playShortcut->value(), listening);
    EXPECT_TRUE(made.empty());
    const TelemetryEvent* customized = lastNamed("shortcut.customized");
    ASSERT_TRUE(customized);
    EXPECT_EQ(text(*customized, "shortcut.change_type"), "saved");
    EXPECT_EQ(text(*customized, "shortcut.name"), "play");

    adapter->startListening();
    runUntilIdle(clock);
    const std::shared_ptr<FakeShortcutsService> service = made.at(0);
    const int updates = service->updates;
    const ShortcutSetting screenshot = tap(KeyCombo::make(40, 0x900));
    EXPECT_FALSE(runTask(adapter->applyScreenshotShortcut(screenshot), clock));
    EXPECT_EQ(service->updates, updates + 1) << "refreshed before the answer";
    EXPECT_NE(std::find(service->consumed.begin(), service->consumed.end(), 40), service->consumed.end());
    EXPECT_EQ(prefs().playback()->screenshotShortcut->value(), screenshot);
}

TEST_F(AppOnboardingShortcutServiceTest, SwallowsOnlyPlainCombinationsTheSystemDoesNotKeep)
{
    using ShortcutsKit::EventModifierFlag::option;
    const ShortcutSetting reserved = forbiddenShortcutsFirst();
    struct Case
    {
        const char* what;
        SettingPtr<ShortcutSetting> setting;
        KeyComboPtr combo;
    };
    const Case cases[] = {
        {"modifier-only", prefs().playback()->pauseShortcut, KeyCombo::modifierOnly(option)},
        {"doubled", prefs().playback()->forwardShortcut, KeyCombo::doubled(option)},
        {"empty", prefs().playback()->backwardShortcut, KeyCombo::empty()},
        {"reserved", prefs().playback()->playPauseShortcut, reserved.keyCombo},
    };
    for (const Case& c : cases)
        runTask(c.setting->set(tap(c.combo)), clock);

    adapter->startListening();
    runUntilIdle(clock);
    const std::shared_ptr<FakeShortcutsService> service = made.at(0);
    ASSERT_GE(service->updates, 1);
    // Playback's then dictation's, in their order: play, screenshot, slower, faster, hands-free,
    // paste last, hold to dictate (the bare fn key, which no list reserves).
    EXPECT_EQ(service->consumed, (std::vector<int>{0, 7, 1, 2, 49, 9, 63}));
    EXPECT_EQ(adapterLogs()
                  .filter(QStringLiteral("Refusing to consume forbidden combo keyCode=%1 modifiers=%2")
                              .arg(reserved.keyCombo->keyCode())
                              .arg(reserved.keyCombo->modifiers()))
                  .size(),
              1);
}

TEST_F(AppOnboardingShortcutServiceTest, HealthReportsBecomeShortcutTelemetryOfTheOnboarding)
{
    adapter->startListening();
    runUntilIdle(clock);
    const std::shared_ptr<FakeShortcutsService> service = made.at(0);
    ShortcutsKit::ShortcutsHealthEvent failed{
        ShortcutsKit::ShortcutsHealthEvent::RegistrationFailed{QStringLiteral("event_tap_unavailable")}};
    service->health(failed);
    EXPECT_FALSE(lastNamed("shortcut.registration.failed")) << "told on the main thread, later";
    runUntilIdle(clock);
    const TelemetryEvent* reported = lastNamed("shortcut.registration.failed");
    ASSERT_TRUE(reported);
    EXPECT_EQ(text(*reported, "shortcut.health_reason"), "event_tap_unavailable");
    EXPECT_EQ(text(*reported, "shortcut.source"), "onboarding_shortcut_service");
    EXPECT_EQ(text(*reported, "onboarding.step"), "onboarding_shortcut_service");
}

} // namespace
} // namespace vorela
