#include "Shortcuts/shortcuts_processor.h"
#include "Shortcuts/dictation_shortcut_neighbours.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/tests/fake_playback.h"
#include "Shortcuts/tests/fake_shortcuts_service.h"

#include "Settings/playback_user_settings.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/shortcut_feature.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

using shortcuts_testing::FakeShortcutsService;

namespace {

// Takes every event and answers with the scripted outcome.
class ScriptedHandler final : public ShortcutHandler
{
public:
    bool canHandle(const ShortcutContext&) override { return takes; }
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override
    {
        handled.push_back(context.shortcut.id);
        ShortcutDispatchResolution resolution{
            QStringLiteral("play"), QStringLiteral("playback"), QStringLiteral("tap"), outcome, {}};
        co_return resolution;
    }
    bool takes = true;
    ShortcutDispatchOutcome outcome = ShortcutDispatchOutcome::accepted;
    std::vector<QString> handled;
};

class FixedChainFactory final : public ShortcutHandlersChainFactoryType
{
public:
    explicit FixedChainFactory(std::shared_ptr<ShortcutHandler> root, bool dictation = true)
        : m_root(std::move(root))
        , m_dictation(dictation)
    {
    }
    bool handles(ShortcutDomain domain) const override { return domain != ShortcutDomain::dictation || m_dictation; }
    std::shared_ptr<ShortcutHandler> makeChain() override
    {
        if (!m_root)
            throw ShortcutHandlersChainFactoryError(ShortcutHandlersChainFactoryError::Kind::cannotCreateRootHandler);
        return m_root;
    }

private:
    std::shared_ptr<ShortcutHandler> m_root;
    bool m_dictation;
};

ShortcutsKit::ShortcutEvent event(int keyCode)
{
    ShortcutsKit::ShortcutEventMetadata metadata;
    metadata.keyCode = keyCode;
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
    return ShortcutsKit::ShortcutEvent(
        QUuid::createUuid(),
        ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_%1").arg(keyCode), keyCode, 0x1200, false},
        ShortcutsKit::ShortcutAction::tap(), ShortcutsKit::ShortcutDeliverySource::eventTap, now, now, std::nullopt,
        metadata);
}

class ShortcutsProcessorTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        const auto playbackSettings = observer->interactor->playback();
        // Every stored shortcut unset but the play and forward ones.
        for (const auto& setting : playbackSettings->shortcutSettings())
            fdn::testing::runTask(
                setting->set(ShortcutSetting{ShortcutActivationType::tap, KeyCombo::empty(), false, {}}), clock);
        for (const auto& setting : observer->interactor->dictation()->shortcutSettings())
            fdn::testing::runTask(
                setting->set(ShortcutSetting{ShortcutActivationType::tap, KeyCombo::empty(), false, {}}), clock);
        fdn::testing::runTask(playbackSettings->playShortcut->set(
                                  ShortcutSetting{ShortcutActivationType::tap, KeyCombo::make(35, 0x1200), false, {}}),
                              clock);
        fdn::testing::runTask(playbackSettings->forwardShortcut->set(ShortcutSetting{
                                  ShortcutActivationType::hold, KeyCombo::make(124, 0x1200), false, {}}),
                              clock);
    }
    void TearDown() override
    {
        if (processor)
            processor->stop();
        processor.reset();
        fdn::testing::runUntilIdle(clock);
    }
    void make(std::shared_ptr<ShortcutHandler> root, bool dictation = true)
    {
        processor = std::make_shared<ShortcutsProcessor>(
            std::make_shared<FixedChainFactory>(std::move(root), dictation), service, services(),
            std::make_shared<fdn::testing::CapturingLogHandler>(logs), clock);
    }
    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const auto& e : telemetry->events)
            names.push_back(e.name().rawValue);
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

    ShortcutsProcessor::Dependencies services()
    {
        return {[this] { return observer; },
                [observability = std::make_shared<DefaultAppObservability>(telemetry)] { return observability; },
                [this] { return audio; }, notices};
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<shortcuts_testing::FakeAudioService> audio =
        std::make_shared<shortcuts_testing::FakeAudioService>();
    std::shared_ptr<FakeShortcutsService> service = std::make_shared<FakeShortcutsService>();
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    // A centre of the test's own.
    std::shared_ptr<fdn::NotificationCenter> notices = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<ShortcutsProcessor> processor;
};

TEST_F(ShortcutsProcessorTest, DispatchesDeliveredEventsAndReportsWhatAHandlerTook)
{
    auto handler = std::make_shared<ScriptedHandler>();
    make(handler);
    processor->start();
    fdn::testing::runUntilIdle(clock);
    service->eventSource.send(event(35));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(handler->handled, std::vector<QString>{QStringLiteral("key_35")});
    EXPECT_EQ(
        eventNames(),
        (std::vector<QString>{QStringLiteral("shortcut.captured"), QStringLiteral("shortcut.dispatch.resolved")}));

    // Nothing taken: nothing reported. Recording: not even dispatched.
    handler->takes = false;
    service->eventSource.send(event(35));
    fdn::testing::runUntilIdle(clock);
    handler->takes = true;
    processor->setRecordingActive(true);
    service->eventSource.send(event(36));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->recording);
    EXPECT_EQ(handler->handled.size(), 1u);
    EXPECT_EQ(telemetry->events.size(), 2u);
}

TEST_F(ShortcutsProcessorTest, WithoutAChainEveryEventIsReportedAsUnavailable)
{
    make(nullptr);
    EXPECT_TRUE(logged(QStringLiteral("Failed to build shortcut handler chain: cannotCreateRootHandler")));
    processor->start();
    fdn::testing::runUntilIdle(clock);
    service->eventSource.send(event(35));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(logged(QStringLiteral("rootHandler is nil - handler chain was not built")));
    ASSERT_EQ(telemetry->events.size(), 2u);
    const auto& attributes = telemetry->events.back().attributes();
    EXPECT_EQ(*attributes.at(TelemetryAttributeKey(QStringLiteral("shortcut.ignored_reason"))).string(),
              QStringLiteral("handler_chain_unavailable"));
}

// A stop (the quit's) is an ordinary end, which stop() itself logs; events that end on their own
// leave the shortcuts deaf, which is a fault.
TEST_F(ShortcutsProcessorTest, TheEventLoopWarnsOfItsEndOnlyWhenNoStopAskedForIt)
{
    const struct
    {
        const char* name;
        bool stopped;
        bool warns;
    } cases[] = {{"stopped", true, false}, {"the events ended", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<FakeShortcutsService>();
        make(std::make_shared<ScriptedHandler>());
        processor->start();
        fdn::testing::runUntilIdle(clock);
        if (c.stopped)
            processor->stop();
        else
            service->eventSource.finish();
        fdn::testing::runUntilIdle(clock);
        const QStringList warnings = logs->linesFrom(fdn::LogLevel::warning);
        EXPECT_EQ(!warnings.filter(QStringLiteral("eventStream loop ended")).isEmpty(), c.warns)
            << warnings.join(u'\n').toStdString();
        processor->stop();
        processor.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(ShortcutsProcessorTest, TransportShortcutsAreConsumedOnlyWhileSomethingIsReadAloud)
{
    make(std::make_shared<ScriptedHandler>());
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->consumed, std::vector<int>{35});
    audio->changeState(playback::AudioState::playing);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->consumed, (std::vector<int>{35, 124}));
    audio->changeState(playback::AudioState::idle);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->consumed, std::vector<int>{35});
}

// The transport shortcuts too, while nothing is read and they are not consumed: a desktop keeps
// the last name it was given for each.
TEST_F(ShortcutsProcessorTest, EveryShortcutIsDescribedByWhatItDoesForTheDesktopsSettingsWhateverIsConsumed)
{
    make(std::make_shared<ScriptedHandler>());
    const auto described = [&] {
        std::map<int, QString> byKey;
        for (const auto& [combination, description] : service->descriptions)
            byKey[combination.first] = description;
        return byKey;
    };
    const std::map<int, QString> all{{35, QStringLiteral("Read the selection aloud")},
                                     {124, QStringLiteral("Skip forward in the reading")}};
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(described(), all);
    for (const playback::AudioState state : {playback::AudioState::playing, playback::AudioState::idle}) {
        audio->changeState(state);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(described(), all);
    }
}

TEST(ShortcutDescriptions, OneCombinationOfTwoFeaturesDoesBothAndOtherKeysAreNotDescribed)
{
    const auto space = KeyCombo::make(49, 0x1800);
    const auto descriptions = shortcutDescriptions({{QStringLiteral("dictation.holdToDictateShortcut"), space},
                                                    {QStringLiteral("dictation.handsFreeShortcut"), space},
                                                    {QStringLiteral("playback.playShortcut"), KeyCombo::make(0, 0x800)},
                                                    {QStringLiteral("playback.voiceId"), KeyCombo::make(1, 0x800)},
                                                    {QStringLiteral("playback.pauseShortcut"), nullptr}});
    EXPECT_EQ(descriptions,
              (std::map<std::pair<int, int>, QString>{
                  {{49, 0x1800}, QStringLiteral("Dictate while the keys are held; Start or stop hands-free dictation")},
                  {{0, 0x800}, QStringLiteral("Read the selection aloud")}}));
}

TEST_F(ShortcutsProcessorTest, DictationShortcutsAreConsumedOnlyWhenTheChainHandlesDictation)
{
    fdn::testing::runTask(observer->interactor->dictation()->handsFreeShortcut->set(
                              ShortcutSetting{ShortcutActivationType::tap, KeyCombo::make(2, 0x1200), false, {}}),
                          clock);
    for (const bool dictation : {true, false}) {
        make(std::make_shared<ScriptedHandler>(), dictation);
        processor->start();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(service->consumed, dictation ? (std::vector<int>{35, 2}) : std::vector<int>{35}) << dictation;
        processor->stop();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(ShortcutsProcessorTest, TheFnKeyIsConsumedOnlyWhenAStoredShortcutUsesIt)
{
    make(std::make_shared<ScriptedHandler>());
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(service->consumeFn);
    fdn::testing::runTask(observer->interactor->playback()->forwardShortcut->set(
                              ShortcutSetting{ShortcutActivationType::hold, KeyCombo::make(63, 0), false, {}}),
                          clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(service->consumeFn);
    audio->changeState(playback::AudioState::paused);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->consumeFn);
}

TEST_F(ShortcutsProcessorTest, UnsetModifierOnlyDoubledAndReservedCombinationsAreNeverConsumed)
{
    make(std::make_shared<ScriptedHandler>());
    EXPECT_FALSE(processor->shouldRegisterAsConsumed(*KeyCombo::empty()));
    EXPECT_FALSE(processor->shouldRegisterAsConsumed(*KeyCombo::make(0, 0)));
    EXPECT_FALSE(processor->shouldRegisterAsConsumed(*KeyCombo::modifierOnly(0x100000)));
    EXPECT_FALSE(processor->shouldRegisterAsConsumed(*KeyCombo::doubled(0x100000)));
    // Command-Q.
    EXPECT_FALSE(processor->shouldRegisterAsConsumed(*KeyCombo::make(12, 0x100)));
    EXPECT_TRUE(logged(QStringLiteral("Refusing to consume forbidden combo keyCode=12 modifiers=256")));
    EXPECT_TRUE(processor->shouldRegisterAsConsumed(*KeyCombo::make(35, 0x1200)));
}

TEST_F(ShortcutsProcessorTest, ASecondStartOnlyRefreshes)
{
    make(std::make_shared<ScriptedHandler>());
    processor->start();
    fdn::testing::runUntilIdle(clock);
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->starts, 1);
    EXPECT_TRUE(logged(QStringLiteral("start(): already running - refreshing combos only")));
    processor->stop();
    EXPECT_FALSE(service->active);
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->starts, 2);
}

// Armed means working: when the hook runs, the combinations are registered and a key pressed at
// that moment reaches the handler. A start of a running processor arms nothing new.
TEST_F(ShortcutsProcessorTest, EachStartArmsOnceItsCombinationsAreRegisteredAndItsEventsRead)
{
    auto handler = std::make_shared<ScriptedHandler>();
    make(handler);
    std::vector<std::vector<int>> consumedWhenArmed;
    processor->setOnArmed([&] {
        consumedWhenArmed.push_back(service->consumed);
        service->eventSource.send(event(35));
    });
    processor->start();
    EXPECT_TRUE(consumedWhenArmed.empty());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(consumedWhenArmed, std::vector<std::vector<int>>{{35}});
    EXPECT_EQ(handler->handled, std::vector<QString>{QStringLiteral("key_35")});
    EXPECT_TRUE(logged(QStringLiteral("Shortcuts armed")));

    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(consumedWhenArmed.size(), 1u);
    processor->stop();
    processor->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(consumedWhenArmed.size(), 2u);
    EXPECT_EQ(handler->handled.size(), 2u);
}

TEST_F(ShortcutsProcessorTest, OnlyHealthReportsOfLostTrustCallTheHook)
{
    using Event = ShortcutsKit::ShortcutsHealthEvent;
    struct Case
    {
        const char* name;
        Event event;
        bool suspected;
    };
    const std::vector<Case> cases{
        {"degraded after failed recreation",
         Event{Event::HealthChanged{QStringLiteral("degraded"), QStringLiteral("tap_recreation_failed"), false}}, true},
        {"degraded, revoked",
         Event{Event::HealthChanged{QStringLiteral("degraded"), QStringLiteral("accessibility_revoked"), false}},
         false},
        {"disabled, revoked",
         Event{Event::HealthChanged{QStringLiteral("tap_disabled_no_ax"), QStringLiteral("accessibility_revoked"),
                                    false}},
         true},
        {"no reason", Event{Event::HealthChanged{QStringLiteral("degraded"), std::nullopt, false}}, false},
        {"registration failed", Event{Event::RegistrationFailed{QStringLiteral("tap_recreation_failed")}}, true},
    };
    make(std::make_shared<ScriptedHandler>());
    int calls = 0;
    processor->setOnSuspectedTrustLoss([&calls] { ++calls; });
    processor->start();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(service->health);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = calls;
        service->health(c.event);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(calls - before, c.suspected ? 1 : 0);
    }
    processor->stop();
    EXPECT_FALSE(service->health);
}

TEST_F(ShortcutsProcessorTest, ASecureInputEpisodeIsReportedWithItsCounts)
{
    make(std::make_shared<ScriptedHandler>());
    processor->start();
    fdn::testing::runUntilIdle(clock);
    ShortcutsKit::SecureInputEpisodeSummary summary;
    summary.episodeDurationMs = 1200;
    summary.delivered = 3;
    service->secureInputEnd(summary);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& attributes = telemetry->events.front().attributes();
    EXPECT_EQ(telemetry->events.front().name().rawValue, QStringLiteral("shortcut.secure_input.episode_ended"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey(QStringLiteral("shortcut.secure_input.duration_ms"))),
              TelemetryValue(1200));
    EXPECT_EQ(attributes.count(TelemetryAttributeKey(QStringLiteral("shortcut.secure_input.time_to_ready_ms"))), 0u);
}

TEST_F(ShortcutsProcessorTest, MigrationAndSidedCommitNoticesBecomeHealthTelemetry)
{
    fdn::NotificationCenter& center = *notices;
    make(std::make_shared<ScriptedHandler>());
    processor->start();
    fdn::testing::runUntilIdle(clock);
    center.post({QStringLiteral("ShortcutsKit.KeyCombo.migrationEncountered"), nullptr, {}});
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& migration = telemetry->events.front().attributes();
    EXPECT_EQ(*migration.at(TelemetryAttributeKey(QStringLiteral("shortcut.migration_from"))).string(),
              QStringLiteral("v0"));
    EXPECT_EQ(*migration.at(TelemetryAttributeKey(QStringLiteral("shortcut.migration_to"))).string(),
              QStringLiteral("v1"));

    const QString sided = QStringLiteral("ShortcutsKit.ShortcutRecorder.sidedCommit");
    center.post(
        {sided,
         nullptr,
         {{QStringLiteral("modifier"), QStringLiteral("Command")}, {QStringLiteral("side"), QStringLiteral("left")}}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(telemetry->events.size(), 1u);
    center.post(
        {sided,
         nullptr,
         {{QStringLiteral("modifier"), QStringLiteral("command")}, {QStringLiteral("side"), QStringLiteral("left")}}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(telemetry->events.size(), 2u);

    processor->stop();
    center.post(
        {sided,
         nullptr,
         {{QStringLiteral("modifier"), QStringLiteral("shift")}, {QStringLiteral("side"), QStringLiteral("right")}}});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(telemetry->events.size(), 2u);
}

// Keeps the trace that was current while it handled an event, and may adopt it.
class TraceReadingHandler final : public ShortcutHandler
{
public:
    bool canHandle(const ShortcutContext&) override { return true; }
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext) override
    {
        seen = DictationStartupTrace::current();
        if (seen && adopt)
            seen->setAdopted(true);
        ShortcutDispatchResolution resolution{QStringLiteral("hands_free"),
                                              QStringLiteral("dictation"),
                                              QStringLiteral("tap"),
                                              ShortcutDispatchOutcome::accepted,
                                              {}};
        co_return resolution;
    }
    std::shared_ptr<DictationStartupTrace> seen;
    bool adopt = false;
};

TEST_F(ShortcutsProcessorTest, EachEventOpensAStartTraceThatOnlyAnAdoptingDictationKeeps)
{
    auto handler = std::make_shared<TraceReadingHandler>();
    make(handler);
    processor->start();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(20));
    const auto uptimeNs = [this] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock.uptimeNow().sinceOrigin).count());
    };
    const auto names = [](const std::shared_ptr<DictationStartupTrace>& trace) {
        std::vector<QString> all;
        for (const auto& entry : trace->entries())
            all.push_back(entry.label);
        return all;
    };
    auto old = event(35);
    old.eventTimestampNs = uptimeNs() - 6'000'000'000ULL;
    service->eventSource.send(old);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(handler->seen);
    EXPECT_EQ(names(handler->seen),
              (std::vector<QString>{QStringLiteral("processor.eventReceived"), QStringLiteral("kit.gestureOrigin"),
                                    QStringLiteral("kit.eventDrained"), QStringLiteral("processor.dispatchToChain")}));
    EXPECT_FALSE(DictationStartupTrace::current());

    handler->adopt = true;
    auto fresh = event(35);
    fresh.eventTimestampNs = uptimeNs() - 1'000'000'000ULL;
    service->eventSource.send(fresh);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(names(handler->seen).at(1), QStringLiteral("system.eventDelivery"));
    EXPECT_EQ(DictationStartupTrace::current(), handler->seen);
    DictationStartupTrace::setCurrent(nullptr);
}

} // namespace
