#include "Dictation/Session/Executors/testing/fake_orchestrator.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class FakeOrchestratorTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::vector<QString> dispatchedNames() const
    {
        std::vector<QString> names;
        for (const SessionEffect& effect : orchestrator->dispatched)
            names.push_back(effect.name());
        return names;
    }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
};

TEST_F(FakeOrchestratorTest, AStartRunsThroughTheRealCoreLoopAndItsLanes)
{
    orchestrator->coreLoop().send(
        SessionEvent::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    fdn::testing::runUntilIdle(clock);

    ASSERT_EQ(orchestrator->phaseChanges.size(), 1u);
    EXPECT_TRUE(orchestrator->phaseChanges.front().first.as<SessionPhase::StartupPhase>());
    const std::vector<QString> names = dispatchedNames();
    EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("beginPreroll")), names.end());
    // One session lane: the runtime is built before it is launched.
    const auto build = std::find(names.begin(), names.end(), QStringLiteral("buildRuntime"));
    const auto launch = std::find(names.begin(), names.end(), QStringLiteral("launch"));
    ASSERT_NE(build, names.end());
    ASSERT_NE(launch, names.end());
    EXPECT_LT(build, launch);
}

TEST_F(FakeOrchestratorTest, AnInstalledRunnerReceivesTheEffectsInsteadOfTheRecord)
{
    std::vector<QString> ran;
    orchestrator->setEffectRunner([&ran](SessionEffect effect) -> QCoro::Task<void> {
        ran.push_back(effect.name());
        co_return;
    });
    orchestrator->coreLoop().send(
        SessionEvent::StartRequested{DictationActivationMode::handsFree, DictationTrigger::click, std::nullopt});
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(orchestrator->dispatched.empty());
    EXPECT_NE(std::find(ran.begin(), ran.end(), QStringLiteral("buildRuntime")), ran.end());
}

TEST_F(FakeOrchestratorTest, TheManagedRecorderIsMadeOnceOnFirstRead)
{
    EXPECT_FALSE(orchestrator->managedRecorderMade());
    const auto first = orchestrator->managedRecorder();
    EXPECT_EQ(orchestrator->managedRecorder(), first);
    EXPECT_EQ(orchestrator->eventTracker(), orchestrator->eventTracker());
    EXPECT_EQ(orchestrator->spanTracker(), orchestrator->spanTracker());
}

} // namespace
} // namespace vorela
