#include "Dictation/Session/Executors/session_effect_router.h"

#include "Dictation/Session/Executors/abort_stop_executor.h"
#include "Dictation/Session/Executors/arm_watchdog_executor.h"
#include "Dictation/Session/Executors/begin_preroll_executor.h"
#include "Dictation/Session/Executors/build_runtime_executor.h"
#include "Dictation/Session/Executors/commit_stop_executor.h"
#include "Dictation/Session/Executors/launch_executor.h"
#include "Dictation/Session/Executors/observe_streams_executor.h"
#include "Dictation/Session/Executors/suspend_recording_executor.h"
#include "Dictation/Session/Executors/teardown_executor.h"
#include "Dictation/Session/Executors/trivial_effects_executor.h"

#include "Dictation/Session/Executors/testing/fake_orchestrator.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <map>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using K = SessionExecutorKind;
using E = SessionEffect;

// What every executor of the router was asked to run, in order, by kind.
struct Journal
{
    std::vector<std::pair<K, QString>> ran;
    std::map<K, int> made;
    // Effects of these names wait for the gate before they end.
    std::map<QString, fdn::OneShot<int>> gates;
    // Effects of these names take this long on `clock`.
    std::map<QString, fdn::Duration> durations;
    fdn::Clock* clock = nullptr;
};

class JournalExecutor final : public EffectExecuting
{
public:
    JournalExecutor(K kind, std::shared_ptr<Journal> journal) : m_kind(kind), m_journal(std::move(journal)) {}

    QCoro::Task<void> execute(SessionEffect effect) override
    {
        const QString name = effect.name();
        m_journal->ran.emplace_back(m_kind, name);
        if (const auto gate = m_journal->gates.find(name); gate != m_journal->gates.end()) {
            fdn::OneShot<int> opened = gate->second;
            [[maybe_unused]] auto value = co_await opened.wait();
        }
        if (const auto duration = m_journal->durations.find(name); duration != m_journal->durations.end()) {
            const fdn::Duration length = duration->second;
            co_await m_journal->clock->sleep(length);
        }
        m_journal->ran.emplace_back(m_kind, name + QStringLiteral(" done"));
    }

private:
    K m_kind;
    std::shared_ptr<Journal> m_journal;
};

SessionEffectRouter::Makers journalMakers(const std::shared_ptr<Journal>& journal)
{
    SessionEffectRouter::Makers makers;
    for (std::size_t index = 0; index < sessionExecutorKindCount; ++index) {
        const auto kind = K(index);
        makers[index] = [journal, kind](OrchestratorStateProviding&) -> std::unique_ptr<EffectExecuting> {
            ++journal->made[kind];
            return std::make_unique<JournalExecutor>(kind, journal);
        };
    }
    return makers;
}

class SessionEffectRouterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        router = std::make_shared<SessionEffectRouter>(*orchestrator, journalMakers(journal));
        orchestrator->setEffectRunner(router);
    }
    void TearDown() override
    {
        for (auto& [name, gate] : journal->gates)
            gate.resolve(0);
        fdn::testing::runUntilIdle(clock);
        router.reset();
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void dispatch(SessionEffect effect) { orchestrator->coreLoop().dispatcher()->dispatch(std::move(effect)); }
    std::vector<QString> ranNames() const
    {
        std::vector<QString> names;
        for (const auto& [kind, name] : journal->ran)
            names.push_back(name);
        return names;
    }

    const SessionID id = SessionID::make();
    std::shared_ptr<Journal> journal = [this] {
        auto made = std::make_shared<Journal>();
        made->clock = &clock;
        return made;
    }();
    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    std::shared_ptr<SessionEffectRouter> router;
};

TEST(SessionEffectRoutingTest, EveryEffectGoesToTheExecutorOfItsCase)
{
    const SessionID id = SessionID::make();
    const std::vector<std::pair<SessionEffect, K>> table = {
        {E::BeginPreroll{id}, K::beginPreroll},
        {E::BuildRuntime{id, DictationActivationMode::hold, DictationTrigger::hotkey}, K::buildRuntime},
        {E::Launch{id}, K::launch},
        {E::AbortLaunch{id}, K::launch},
        {E::ObserveStreams{id}, K::observeStreams},
        {E::CommitStop{id, DictationStopMethod::shortcut, StopContext::clean, false}, K::commitStop},
        {E::TrackCancelled{id}, K::commitStop},
        {E::AbortStop{id}, K::abortStop},
        {E::ArmWatchdog{id}, K::armWatchdog},
        {E::DisarmWatchdog{id}, K::armWatchdog},
        {E::ArmTimer{id, TimerKey::undo, 5s}, K::trivialEffects},
        {E::CancelTimer{id, TimerKey::undo}, K::trivialEffects},
        {E::SuspendRecording{id}, K::suspendRecording},
        {E::ResumeStopFromSuspend{id}, K::suspendRecording},
        {E::ResolveHold{id, HoldOutcomeValue::superseded}, K::trivialEffects},
        {E::PlaySound{SoundCue::stop}, K::trivialEffects},
        {E::ArmEditCapture{id, QStringLiteral("base"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt},
         K::trivialEffects},
        {E::SetLastTranscription{QStringLiteral("text")}, K::trivialEffects},
        {E::ReleaseRecorder{id}, K::trivialEffects},
        {E::Teardown{id, DictationIdleContext::clean()}, K::teardown},
    };
    ASSERT_EQ(table.size(), std::variant_size_v<SessionEffect::Value>);
    for (const auto& [effect, kind] : table) {
        SCOPED_TRACE(effect.name().toStdString());
        EXPECT_EQ(executorKindFor(effect), kind);
    }
}

TEST_F(SessionEffectRouterTest, AnExecutorIsMadeOnFirstUseAndKeptForLaterEffectsOfItsKind)
{
    dispatch(E::BeginPreroll{id});
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(router->hasExecutor(K::beginPreroll));
    EXPECT_FALSE(router->hasExecutor(K::launch));

    dispatch(E::BeginPreroll{SessionID::make()});
    dispatch(E::ReleaseRecorder{id});
    dispatch(E::PlaySound{SoundCue::error});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(journal->made[K::beginPreroll], 1);
    EXPECT_EQ(journal->made[K::trivialEffects], 1);
    EXPECT_EQ(journal->ran.size(), 8u);
}

TEST_F(SessionEffectRouterTest, EachEffectIsTimedOnTheContinuousClockAndReportedToTheSpanTracker)
{
    journal->durations[QStringLiteral("commitStop")] = 250ms;
    dispatch(E::CommitStop{id, DictationStopMethod::stopButton, StopContext::clean, false});
    dispatch(E::PlaySound{SoundCue::stop});
    fdn::testing::runUntilIdle(clock);
    clock.advance(250ms);
    fdn::testing::runUntilIdle(clock);

    const auto& effects = orchestrator->spans->effects;
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].name, QStringLiteral("playSound"));
    EXPECT_EQ(effects[0].elapsed, fdn::Duration::zero());
    EXPECT_EQ(effects[1].name, QStringLiteral("commitStop"));
    EXPECT_EQ(effects[1].id, std::optional<SessionID>(id));
    EXPECT_EQ(effects[1].elapsed, fdn::Duration(250ms));
}

TEST_F(SessionEffectRouterTest, AbortStopRunsAtOnceWhileTheCommitWaitsAndTheTeardownTakesAFreshLane)
{
    journal->gates.emplace(QStringLiteral("commitStop"), fdn::OneShot<int>());
    dispatch(E::CommitStop{id, DictationStopMethod::shortcut, StopContext::clean, false});
    dispatch(E::SuspendRecording{id});
    fdn::testing::runUntilIdle(clock);
    dispatch(E::AbortStop{id});
    fdn::testing::runUntilIdle(clock);
    // The watchdog has a lane of its own, so it runs while the session lane is busy.
    dispatch(E::ArmWatchdog{id});
    dispatch(E::Teardown{id, DictationIdleContext::clean()});
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(ranNames(),
              (std::vector<QString>{QStringLiteral("commitStop"), QStringLiteral("abortStop"),
                                    QStringLiteral("abortStop done"), QStringLiteral("armWatchdog"),
                                    QStringLiteral("armWatchdog done"), QStringLiteral("teardown"),
                                    QStringLiteral("teardown done")}));
    // The effect queued behind the commit never runs; the commit itself goes on to its end.
    journal->gates.at(QStringLiteral("commitStop")).resolve(0);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ranNames().back(), QStringLiteral("commitStop done"));
    EXPECT_EQ(journal->made.count(K::suspendRecording), 0u);
}

TEST_F(SessionEffectRouterTest, AnEffectArrivingAfterTheOrchestratorIsGoneIsDroppedWithoutAnExecutor)
{
    orchestrator.reset();
    fdn::testing::runTask(router->runEffect(E::BeginPreroll{id}), clock);
    EXPECT_TRUE(journal->ran.empty());
    EXPECT_FALSE(router->hasExecutor(K::beginPreroll));
}

TEST_F(SessionEffectRouterTest, TheOrchestratorOutlivesTheEffectsStillRunning)
{
    journal->gates.emplace(QStringLiteral("launch"), fdn::OneShot<int>());
    dispatch(E::Launch{id});
    fdn::testing::runUntilIdle(clock);
    std::weak_ptr<testing::FakeOrchestrator> weak = orchestrator;
    orchestrator.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(weak.expired());

    journal->gates.at(QStringLiteral("launch")).resolve(0);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ranNames().back(), QStringLiteral("launch done"));
    EXPECT_TRUE(weak.expired());
}

TEST_F(SessionEffectRouterTest, TheStandardExecutorsAreTheClassesOfTheRoutingTable)
{
    SessionEffectRouter standard(*orchestrator);
    const auto is = [&standard](const SessionEffect& effect, auto* typed) {
        using Executor = std::remove_pointer_t<decltype(typed)>;
        return dynamic_cast<Executor*>(&standard.executor(effect)) != nullptr;
    };
    EXPECT_TRUE(is(E::BeginPreroll{id}, static_cast<BeginPrerollExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::BuildRuntime{id, DictationActivationMode::hold, DictationTrigger::click},
                   static_cast<BuildRuntimeExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::AbortLaunch{id}, static_cast<LaunchExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::ObserveStreams{id}, static_cast<ObserveStreamsExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::TrackCancelled{id}, static_cast<CommitStopExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::AbortStop{id}, static_cast<AbortStopExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::DisarmWatchdog{id}, static_cast<ArmWatchdogExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::ResumeStopFromSuspend{id}, static_cast<SuspendRecordingExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::Teardown{id, DictationIdleContext::clean()}, static_cast<TeardownExecutor*>(nullptr)));
    EXPECT_TRUE(is(E::ReleaseRecorder{id}, static_cast<TrivialEffectsExecutor*>(nullptr)));
    // The same instance serves every case of a kind.
    EXPECT_EQ(&standard.executor(E::Launch{id}), &standard.executor(E::AbortLaunch{id}));
}

} // namespace
} // namespace vorela
