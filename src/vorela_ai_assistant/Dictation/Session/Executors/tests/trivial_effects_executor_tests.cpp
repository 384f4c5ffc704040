#include "Dictation/Session/Executors/trivial_effects_executor.h"

#include "runtime_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using E = SessionEffect;

class TrivialEffectsExecutorTest : public runtime_testing::RuntimeTest
{
protected:
    void run(SessionEffect effect) { fdn::testing::runTask(executor.execute(std::move(effect))); }
    std::shared_ptr<SessionRuntime> registered()
    {
        auto runtime = makeRuntime(id);
        orchestrator->runtimes()[id] = runtime;
        return runtime;
    }

    TrivialEffectsExecutor executor{*orchestrator};
};

TEST_F(TrivialEffectsExecutorTest, SessionEffectsWithoutARuntimeChangeNothing)
{
    run(E::ArmTimer{id, TimerKey::undo, 5s});
    run(E::CancelTimer{id, TimerKey::undo});
    run(E::ResolveHold{id, HoldOutcomeValue::superseded});
    EXPECT_TRUE(orchestrator->runtimes().empty());
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(orchestrator->phaseChanges.empty());
    EXPECT_TRUE(orchestrator->dispatched.empty());
}

TEST_F(TrivialEffectsExecutorTest, TimersAreArmedAndCancelledOnTheSessionsRuntime)
{
    const auto runtime = registered();
    run(E::ArmTimer{id, TimerKey::undo, 5s});
    run(E::ArmTimer{id, TimerKey::holdFallback, 2s});
    EXPECT_EQ(runtime->timers().runningCount(), 2u);
    run(E::CancelTimer{id, TimerKey::holdFallback});
    EXPECT_EQ(runtime->timers().runningCount(), 1u);
    fdn::testing::runUntilIdle(clock);
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(emitted.size(), 1u);
    const auto* fired = emitted.front().as<SessionEvent::TimerFired>();
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->key, TimerKey::undo);
    EXPECT_EQ(fired->id, id);
}

TEST_F(TrivialEffectsExecutorTest, ResolvingAHoldClearsTheReleaseUnlessTheStopProceeds)
{
    const auto runtime = registered();
    const std::vector<std::pair<HoldOutcomeValue, bool>> table = {
        {HoldOutcomeValue::proceedWithStop, true},
        {HoldOutcomeValue::superseded, false},
        {HoldOutcomeValue::alreadyCleaned, false},
    };
    for (const auto& [outcome, kept] : table) {
        SCOPED_TRACE(caseName(outcome).toStdString());
        runtime->session()->holdReleaseReceivedAt = clock.continuousNow();
        run(E::ResolveHold{id, outcome});
        EXPECT_EQ(runtime->session()->holdReleaseReceivedAt.has_value(), kept);
    }
}

TEST_F(TrivialEffectsExecutorTest, CuesPlayUnlessTheActiveSessionTurnedSoundEffectsOff)
{
    using Play = testing::RecordingSoundPlayer::Play;
    struct Case
    {
        const char* name;
        std::optional<bool> activeSessionSounds;
        SoundCue cue;
        Play expected;
    };
    const std::vector<Case> cases = {
        {"no active session", std::nullopt, SoundCue::stop, {DictationSound::endDictation, true, false}},
        {"sounds on", true, SoundCue::error, {DictationSound::error, true, false}},
        {"sounds off", false, SoundCue::stop, {DictationSound::endDictation, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orchestrator->sounds->plays.clear();
        orchestrator->activeSession().reset();
        if (c.activeSessionSounds) {
            orchestrator->activeSession() = ActiveDictationSession::make(id.rawValue, false, std::nullopt, std::nullopt,
                                                                         std::nullopt);
            orchestrator->activeSession()->soundEffectsEnabled = *c.activeSessionSounds;
        }
        run(E::PlaySound{c.cue});
        EXPECT_EQ(orchestrator->sounds->plays, std::vector<Play>{c.expected});
    }
}

E::ArmEditCapture armOf(SessionID session, QString baseline)
{
    return E::ArmEditCapture{session,      std::move(baseline), QStringLiteral("server-1"), QStringLiteral("org.app"),
                             std::nullopt, std::int32_t(42),    std::uintptr_t(7)};
}

TEST_F(TrivialEffectsExecutorTest, TwoArmsOnTheV2RouteGetConsecutiveOrders)
{
    auto& capture = *orchestrator->editCapture;
    capture.flagsRoute.route = EditCaptureRoute::v2;
    capture.flagsRoute.captureWindowSeconds = 90;
    run(armOf(id, QStringLiteral("first")));
    run(armOf(SessionID::make(), QStringLiteral("second")));

    ASSERT_EQ(capture.enqueuedArms.size(), 2u);
    EXPECT_EQ(capture.enqueuedArms[1].armOrder, capture.enqueuedArms[0].armOrder + 1);
    EXPECT_EQ(capture.enqueuedArms[0].baseline, QStringLiteral("first"));
    EXPECT_EQ(capture.enqueuedArms[0].clientSessionId, id);
    EXPECT_EQ(capture.enqueuedArms[0].captureWindowSeconds, 90);
    EXPECT_TRUE(capture.legacyArms.empty());
}

TEST_F(TrivialEffectsExecutorTest, ASkippedV2ArmQueuesNothing)
{
    auto& capture = *orchestrator->editCapture;
    capture.flagsRoute.route = EditCaptureRoute::v2;
    capture.v2SkipsArms = true;
    run(armOf(id, QStringLiteral("text")));
    EXPECT_TRUE(capture.enqueuedArms.empty());
}

TEST_F(TrivialEffectsExecutorTest, ALegacyArmAsksForTheExactElement)
{
    auto& capture = *orchestrator->editCapture;
    capture.flagsRoute.route = EditCaptureRoute::legacy;
    run(armOf(id, QStringLiteral("text")));
    ASSERT_EQ(capture.legacyArms.size(), 1u);
    const auto& arm = capture.legacyArms.front();
    EXPECT_EQ(arm.baseline, QStringLiteral("text"));
    EXPECT_EQ(arm.serverSessionId, std::optional<QString>(QStringLiteral("server-1")));
    EXPECT_EQ(arm.targetProcessIdentifier, std::optional<std::int32_t>(42));
    EXPECT_EQ(arm.targetElementIdentifier, std::optional<std::uint64_t>(7));
    EXPECT_TRUE(arm.requiresExactArmElement);
}

TEST_F(TrivialEffectsExecutorTest, SwitchingRoutesFirstShutsTheOtherPipelineDownSilently)
{
    auto& capture = *orchestrator->editCapture;
    struct Case
    {
        const char* name;
        std::optional<EditCaptureRoute> active;
        EditCaptureRoute chosen;
        std::vector<QString> shutdowns;
    };
    const std::vector<Case> cases = {
        {"from v2 to legacy",
         EditCaptureRoute::v2,
         EditCaptureRoute::legacy,
         {QStringLiteral("v2.supersedeUnresolvedArms")}},
        {"from legacy to v2",
         EditCaptureRoute::legacy,
         EditCaptureRoute::v2,
         {QStringLiteral("legacy.disarmAllSilently")}},
        {"staying on v2", EditCaptureRoute::v2, EditCaptureRoute::v2, {}},
        {"nothing active yet", std::nullopt, EditCaptureRoute::legacy, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.operations.clear();
        capture.active = c.active;
        capture.flagsRoute.route = c.chosen;
        run(armOf(SessionID::make(), QStringLiteral("text")));
        std::vector<QString> shutdowns;
        for (const QString& operation : capture.operations) {
            if (operation.endsWith(QStringLiteral("supersedeUnresolvedArms"))
                || operation.endsWith(QStringLiteral("disarmAllSilently")))
                shutdowns.push_back(operation);
        }
        EXPECT_EQ(shutdowns, c.shutdowns);
        EXPECT_EQ(capture.active, std::optional<EditCaptureRoute>(c.chosen));
    }
}

TEST_F(TrivialEffectsExecutorTest, ASessionsRouteSnapshotIsUsedOnce)
{
    auto& capture = *orchestrator->editCapture;
    capture.flagsRoute.route = EditCaptureRoute::legacy;
    capture.routesBySession[id.rawValue] = EditCaptureRouteSnapshot{EditCaptureRoute::v2, true, 45};
    run(armOf(id, QStringLiteral("first")));
    run(armOf(id, QStringLiteral("second")));
    ASSERT_EQ(capture.enqueuedArms.size(), 1u);
    EXPECT_EQ(capture.enqueuedArms.front().captureWindowSeconds, 45);
    ASSERT_EQ(capture.legacyArms.size(), 1u);
    EXPECT_EQ(capture.legacyArms.front().baseline, QStringLiteral("second"));
}

TEST_F(TrivialEffectsExecutorTest, ReleasingTheRecorderEndsTheSessionsTasksAndPreparesAFreshRecorder)
{
    const SessionID other = SessionID::make();
    const auto idle = [this]() -> QCoro::Task<void> { co_await clock.sleep(std::chrono::hours(1)); };
    orchestrator->prerollTasks()[id] = fdn::spawn(idle);
    orchestrator->audioLevelTasks()[id] = fdn::spawn(idle);
    orchestrator->prerollTasks()[other] = fdn::spawn(idle);
    const fdn::TaskHandle<void> preroll = orchestrator->prerollTasks()[id];
    const fdn::TaskHandle<void> levels = orchestrator->audioLevelTasks()[id];
    EXPECT_FALSE(orchestrator->managedRecorderMade());

    run(E::ReleaseRecorder{id});
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(preroll.isCancelled());
    EXPECT_TRUE(levels.isCancelled());
    EXPECT_FALSE(orchestrator->prerollTasks().contains(id));
    EXPECT_FALSE(orchestrator->audioLevelTasks().contains(id));
    EXPECT_TRUE(orchestrator->prerollTasks().contains(other));
    ASSERT_TRUE(orchestrator->managedRecorderMade());
    const std::size_t prepared = orchestrator->recorders.size();
    EXPECT_GE(prepared, 1u);

    // No tasks this time: the recorder is still released and a fresh one prepared.
    run(E::ReleaseRecorder{id});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(orchestrator->recorders.size(), prepared + 1);
    orchestrator->prerollTasks()[other].cancel();
    fdn::testing::runUntilIdle(clock);
}

TEST_F(TrivialEffectsExecutorTest, SetLastTranscriptionAndOtherExecutorsEffectsChangeNothing)
{
    const auto runtime = registered();
    run(E::SetLastTranscription{QStringLiteral("hello")});
    run(E::Teardown{id, DictationIdleContext::clean()});
    run(E::ArmWatchdog{id});
    EXPECT_EQ(orchestrator->dictationSessionState()->lastTranscription(), std::nullopt);
    EXPECT_TRUE(orchestrator->runtimes().contains(id));
    EXPECT_FALSE(runtime->stopController().watchdog().has_value());
    EXPECT_TRUE(orchestrator->sounds->plays.empty());
}

} // namespace
} // namespace vorela
