// The shortcuts page's services over real settings, the real mediator and recording telemetry:
// saves, conflicts, advisories, clears, resets, the recording flag, the state that follows the
// stored settings and the page's analytics.
#include "ShortcutsAdapters/shortcuts_flow_integration.h"
#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"
#include "ShortcutsAdapters/text_to_speech_shortcut_service_adapter.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Settings/shortcut_settings_providers.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace vorela;
using fdn::testing::runTask;
using ShortcutsFlow::ShortcutsField;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;
using K = AppUI::ShortcutConflictKind;

constexpr int kKey = 40;

class ShortcutsFlowAdaptersTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"), QStringLiteral("v"));
        fdn::testing::runUntilIdle(clock);
    }
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    UserPreferencesInteractor& prefs() const { return *services.observer->interactor; }
    ShortcutSetting stored(ShortcutsField field) const
    {
        return ShortcutsShortcutServiceAdapter::userSetting(prefs(), field)->value();
    }
    void store(ShortcutsField field, ShortcutSetting value)
    {
        runTask(ShortcutsShortcutServiceAdapter::userSetting(prefs(), field)->set(std::move(value)), clock);
    }
    static ShortcutSetting tap(KeyComboPtr combo)
    {
        return {ShortcutActivationType::tap, std::move(combo), false, {ShortcutActivationType::tap}};
    }
    QString attribute(std::size_t index, const char* key) const
    {
        const TelemetryValue& value = telemetry->events.at(index).attributes().at(TelemetryAttributeKey(key));
        return value.string() ? *value.string() : QString();
    }

    settings_testing::ObserverContainer services;
    std::shared_ptr<ShortcutsMediator> mediator = std::make_shared<ShortcutsMediator>(
        std::vector<std::shared_ptr<ShortcutRegistrant>>{
            DictationShortcutSettingsProvider::create(services.currentUser()),
            PlaybackShortcutSettingsProvider::create(services.currentUser())});
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::vector<bool> processorFlags;
    std::shared_ptr<ShortcutsShortcutServiceAdapter> adapter = std::make_shared<ShortcutsShortcutServiceAdapter>(
        ShortcutsShortcutServiceAdapter::Dependencies{
            mediator, services.observer, std::make_shared<DefaultAppObservability>(telemetry),
            [this](bool active) { processorFlags.push_back(active); }, ShortcutsKit::testing::usKeyLabels()});
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(
        [] { return AnalyticsDeviceValues{}; });
};

TEST_F(ShortcutsFlowAdaptersTest, FieldTablesAndConflictKinds)
{
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::settingsKey(ShortcutsField::holdToDict), "holdToDictateShortcut");
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::settingsKey(ShortcutsField::handsFree), "handsFreeShortcut");
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::settingsKey(ShortcutsField::backward), "backwardShortcut");
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::telemetryName(ShortcutsField::backward), "skip_backward");
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::telemetryName(ShortcutsField::screenshot), "screenshot");
    EXPECT_EQ(ShortcutsShortcutServiceAdapter::telemetryName(ShortcutsField::pasteLastTranscript),
              "paste_last_transcript");

    struct Case
    {
        ShortcutCheckError error;
        K kind;
        QString reason;
    };
    const Case cases[] = {
        {ShortcutCheckError::conflict("Play", ShortcutActivationType::doubleTap),
         K{K::UsedByFeature{"Play", ShortcutActivationType::doubleTap}},
         "usedByFeature(name: Play, activationType: doubleTap)"},
        {ShortcutCheckError::forbidden("Escape"), K{K::Forbidden{"Escape"}}, "forbidden(name: Escape)"},
        {ShortcutCheckError::precedenceBlocked("Hold to dictate"), K{K::PrecedenceBlocked{"Hold to dictate"}},
         "precedenceBlocked(by: Hold to dictate)"},
        {ShortcutCheckError::reservedBySystem(), K{K::ReservedBySystem{}}, "reservedBySystem"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conflictKind(c.error), c.kind) << c.reason.toStdString();
        EXPECT_EQ(conflictReason(c.kind), c.reason);
    }
}

TEST_F(ShortcutsFlowAdaptersTest, AnAcceptedSaveIsStoredAndRecorded)
{
    const ShortcutSetting next = tap(KeyCombo::make(kKey, 0x100));
    const auto advisory = runTask(adapter->updatePlayShortcut(next), clock);
    EXPECT_FALSE(advisory);
    EXPECT_EQ(stored(ShortcutsField::play), next);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, "shortcut.customized");
    EXPECT_EQ(telemetry->events[0].featureArea(), TelemetryFeatureArea::shortcuts);
    EXPECT_EQ(attribute(0, "shortcut.name"), "play");
    EXPECT_EQ(attribute(0, "shortcut.domain"), "shortcuts_settings");
    EXPECT_EQ(attribute(0, "shortcut.activation_type"), "tap");
    EXPECT_EQ(attribute(0, "shortcut.change_type"), "saved");

    // The same combination again is no conflict with itself.
    EXPECT_FALSE(runTask(adapter->updatePlayShortcut(next), clock));
    EXPECT_EQ(telemetry->events.size(), 2u);
}

TEST_F(ShortcutsFlowAdaptersTest, ARefusedSaveThrowsTheConflictAndStoresNothing)
{
    const KeyComboPtr combo = KeyCombo::make(kKey, 0x100);
    store(ShortcutsField::play, tap(combo));
    const ShortcutSetting before = stored(ShortcutsField::holdToDict);
    ShortcutSetting offered = before;
    offered.keyCombo = combo;
    try {
        runTask(adapter->updateHoldToDictateShortcut(offered), clock);
        FAIL() << "accepted";
    } catch (const ShortcutsFlow::ShortcutsConflict& conflict) {
        EXPECT_EQ(conflict.field(), ShortcutsField::holdToDict);
        EXPECT_TRUE(std::holds_alternative<K::UsedByFeature>(conflict.kind().value));
        EXPECT_EQ(conflict.keyCombo(), combo);
    }
    EXPECT_EQ(stored(ShortcutsField::holdToDict), before);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, "shortcut.conflict.detected");
    EXPECT_EQ(telemetry->events[0].severity(), TelemetrySeverity::warning);
    EXPECT_EQ(attribute(0, "shortcut.name"), "hold_to_dictate");
    EXPECT_EQ(attribute(0, "shortcut.conflict_field"), "holdToDict");
    EXPECT_TRUE(attribute(0, "shortcut.conflict_reason").startsWith("usedByFeature("));

    try {
        runTask(adapter->updateForwardShortcut(tap(KeyCombo::make(12, 0x100))), clock);
        FAIL() << "accepted";
    } catch (const ShortcutsFlow::ShortcutsConflict& conflict) {
        EXPECT_EQ(conflict.kind(), K{K::ReservedBySystem{}});
    }
    EXPECT_EQ(attribute(1, "shortcut.conflict_reason"), "reservedBySystem");
}

TEST_F(ShortcutsFlowAdaptersTest, AdvisoriesCarryTheSavedFieldAndComboWithTheirOwnIds)
{
    using ShortcutsKit::KeySide;
    using ShortcutsKit::Modifier;
    using ShortcutsKit::ModifierSpec;
    store(ShortcutsField::play,
          tap(KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::option, KeySide::right)}, std::nullopt, false)));
    const KeyComboPtr alone = KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::option, KeySide::right)}, std::nullopt,
                                                  true);
    const auto first = runTask(adapter->updateScreenshotShortcut(tap(alone)), clock);
    const auto second = runTask(adapter->updateScreenshotShortcut(tap(alone)), clock);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->field(), ShortcutsField::screenshot);
    EXPECT_EQ(first->keyCombo(), alone);
    EXPECT_NE(first->id(), second->id());
}

TEST_F(ShortcutsFlowAdaptersTest, SavesRunInTheOrderTheyStarted)
{
    const ShortcutSetting next = tap(KeyCombo::make(kKey, 0x100));
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    const auto run = [this](ShortcutsField field, ShortcutSetting setting,
                            std::shared_ptr<std::optional<bool>> accepted) -> QCoro::Task<void> {
        try {
            co_await adapter->update(field, setting);
            *accepted = true;
        } catch (const ShortcutsFlow::ShortcutsConflict&) {
            *accepted = false;
        }
    };
    auto a = run(ShortcutsField::play, next, first);
    auto b = run(ShortcutsField::forward, next, second);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*first, true);
    // The second check saw the first save stored.
    EXPECT_EQ(*second, false);
    EXPECT_NE(stored(ShortcutsField::forward), next);
}

TEST_F(ShortcutsFlowAdaptersTest, ClearingWritesOnlyWhatIsSet)
{
    store(ShortcutsField::backward, tap(KeyCombo::empty()));
    runTask(adapter->clearShortcutSetting(ShortcutsField::backward), clock);
    EXPECT_TRUE(telemetry->events.empty());

    const KeyComboPtr modifierOnly = KeyCombo::modifierOnly(ShortcutsKit::EventModifierFlag::command);
    ASSERT_FALSE(modifierOnly->isEmpty());
    store(ShortcutsField::handsFree,
          {ShortcutActivationType::doubleTap,
           modifierOnly,
           true,
           {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}});
    runTask(adapter->clearShortcutSetting(ShortcutsField::handsFree), clock);
    EXPECT_TRUE(stored(ShortcutsField::handsFree).keyCombo->isEmpty());
    EXPECT_EQ(stored(ShortcutsField::handsFree).activationType, ShortcutActivationType::doubleTap);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(attribute(0, "shortcut.change_type"), "cleared");
    EXPECT_FALSE(telemetry->events[0].attributes().contains(TelemetryAttributeKey("shortcut.name")));
}

TEST_F(ShortcutsFlowAdaptersTest, ResetRestoresEveryShortcutThePlayPauseOneToo)
{
    for (const ShortcutsField field : ShortcutsFlow::allShortcutsFields)
        store(field, tap(KeyCombo::make(10 + int(field), 0x900)));
    runTask(prefs().playback()->playPauseShortcut->set(tap(KeyCombo::make(30, 0x900))), clock);
    runTask(adapter->resetAllShortcutSettings(), clock);
    for (const auto& setting : prefs().dictation()->shortcutSettings())
        EXPECT_EQ(setting->value(), setting->defaultValue()) << setting->key().toStdString();
    for (const auto& setting : prefs().playback()->shortcutSettings())
        EXPECT_EQ(setting->value(), setting->defaultValue()) << setting->key().toStdString();
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(attribute(0, "shortcut.change_type"), "reset_defaults");
}

TEST_F(ShortcutsFlowAdaptersTest, TheRecordingFlagReachesTheProcessor)
{
    adapter->setRecordingActive(true);
    adapter->setRecordingActive(false);
    EXPECT_EQ(processorFlags, (std::vector<bool>{true, false}));
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(ShortcutsFlowAdaptersTest, TheListeningPageSavesThroughTheSameQueueUnderItsOwnDomainAndFields)
{
    using TextToSpeechFlow::TextToSpeechField;
    TextToSpeechShortcutServiceAdapter listening({mediator, services.observer,
                                                  std::make_shared<DefaultAppObservability>(telemetry),
                                                  [this](bool active) { processorFlags.push_back(active); }});
    for (const TextToSpeechField field : TextToSpeechFlow::allTextToSpeechFields)
        EXPECT_EQ(fdn::rawValue(TextToSpeechShortcutServiceAdapter::shortcutsField(field)), fdn::rawValue(field));

    const KeyComboPtr combo = KeyCombo::make(kKey, 0x100);
    store(ShortcutsField::holdToDict, tap(combo));
    const ShortcutSetting before = stored(ShortcutsField::backward);
    try {
        runTask(listening.updateBackwardShortcut(tap(combo)), clock);
        FAIL() << "accepted";
    } catch (const TextToSpeechFlow::TextToSpeechConflict& conflict) {
        EXPECT_EQ(conflict.field(), TextToSpeechField::backward);
        EXPECT_TRUE(std::holds_alternative<K::UsedByFeature>(conflict.kind().value));
    }
    EXPECT_EQ(stored(ShortcutsField::backward), before);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(attribute(0, "shortcut.domain"), "tts_settings");
    EXPECT_EQ(attribute(0, "shortcut.name"), "skip_backward");
    EXPECT_EQ(attribute(0, "shortcut.conflict_field"), "backward");

    const KeyComboPtr fresh = KeyCombo::make(kKey + 1, 0x100);
    EXPECT_FALSE(runTask(listening.updateForwardShortcut(tap(fresh)), clock));
    EXPECT_EQ(stored(ShortcutsField::forward).keyCombo, fresh);
    EXPECT_EQ(attribute(1, "shortcut.change_type"), "saved");
    EXPECT_EQ(attribute(1, "shortcut.domain"), "tts_settings");

    listening.setRecordingActive(true);
    listening.setRecordingActive(false);
    EXPECT_EQ(processorFlags, (std::vector<bool>{true, false}));
}

TEST_F(ShortcutsFlowAdaptersTest, AListeningResetLeavesTheDictationShortcuts)
{
    TextToSpeechShortcutServiceAdapter listening(
        {mediator, services.observer, std::make_shared<DefaultAppObservability>(telemetry), [](bool) {}});
    for (const ShortcutsField field : ShortcutsFlow::allShortcutsFields)
        store(field, tap(KeyCombo::make(10 + int(field), 0x900)));
    runTask(prefs().playback()->playPauseShortcut->set(tap(KeyCombo::make(30, 0x900))), clock);
    runTask(listening.resetShortcutsToDefaults(), clock);
    for (const auto& setting : prefs().playback()->shortcutSettings())
        EXPECT_EQ(setting->value(), setting->defaultValue()) << setting->key().toStdString();
    for (const auto& setting : prefs().dictation()->shortcutSettings())
        EXPECT_NE(setting->value(), setting->defaultValue()) << setting->key().toStdString();
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(attribute(0, "shortcut.domain"), "tts_settings");
    EXPECT_EQ(attribute(0, "shortcut.change_type"), "reset_defaults");
}

TEST_F(ShortcutsFlowAdaptersTest, ThePageStateFollowsTheStoredSettingsWhileTheAdapterLives)
{
    const ShortcutSetting play = tap(KeyCombo::make(kKey, 0x100));
    store(ShortcutsField::play, play);
    runTask(prefs().playback()->showSpeedAsWPM->set(true), clock);
    auto integration = std::make_unique<ShortcutsFlowIntegration>(adapter, services.observer, analytics);
    const auto state = integration->flow().settingsState();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(integration->settingsAdapter().observeTaskCount(), 11u);
    EXPECT_EQ(state->playShortcut(), play);
    EXPECT_TRUE(state->showSpeedAsWPM());
    EXPECT_EQ(state->holdToDictateShortcut(), stored(ShortcutsField::holdToDict));

    runTask(prefs().playback()->showSpeedAsWPM->set(false), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(state->showSpeedAsWPM());

    integration.reset();
    fdn::testing::runUntilIdle(clock);
    runTask(prefs().playback()->showSpeedAsWPM->set(true), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(state->showSpeedAsWPM());
}

TEST_F(ShortcutsFlowAdaptersTest, PageEventsReachProductAnalyticsAndAResetAddsTheSettingsReset)
{
    AppShortcutsAnalyticsService service(analytics);
    service.track("Shortcut Changed", {{"shortcut_name", "play"}, {"current_value", "12"}});
    service.track("Shortcuts Reset", {{"source", "main_shortcuts"}});
    service.track("Shortcuts Reset", {});
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(
        backend->names(),
        (QStringList{"Shortcut Changed", "Shortcuts Reset", "Settings Reset", "Shortcuts Reset", "Settings Reset"}));
    EXPECT_EQ(backend->text(0, "current_value"), "12");
    EXPECT_EQ(backend->text(2, "tab_name"), "shortcuts");
    EXPECT_EQ(backend->text(2, "source"), "main_shortcuts");
    EXPECT_EQ(backend->text(4, "tab_name"), "shortcuts");
    EXPECT_FALSE(backend->events[4].properties.contains("source"));
}

TEST_F(ShortcutsFlowAdaptersTest, ARecordingOnThePageIsStoredAndFedBack)
{
    auto monitors = std::make_shared<ShortcutsKit::FakeLocalKeyMonitors>();
    ShortcutsKit::ShortcutRecorderPlatform platform;
    platform.localMonitors = monitors;
    platform.clock = &clock;
    platform.modifierSnapshot = [] { return ShortcutsKit::EventModifierFlags(0); };
    ShortcutsFlowIntegration integration(adapter, services.observer, analytics,
                                         std::make_shared<ShortcutsFlow::ShortcutsPageViewModel::Recorder>(platform));
    fdn::testing::runUntilIdle(clock);
    const auto vm = integration.flow().viewModel();
    vm->startRecording(ShortcutsField::forward);
    monitors->deliver({ShortcutsKit::LocalKeyEventType::keyDown, kKey, ShortcutsKit::EventModifierFlag::command});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(stored(ShortcutsField::forward).keyCombo->keyCode(), kKey);
    EXPECT_EQ(integration.flow().settingsState()->forwardShortcut(), stored(ShortcutsField::forward));
    EXPECT_EQ(processorFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(backend->names(), QStringList{"Shortcut Changed"});
}

} // namespace
