#include "DictationSession/begin_preroll_executor.h"

#include "DictationSession/testing/fake_orchestrator.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

class BeginPrerollExecutorTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        for (auto& [id, task] : orchestrator->audioLevelTasks())
            task.cancel();
        orchestrator.reset();
        fdn::testing::runUntilIdle();
    }

    void begin(const SessionID& id) { fdn::testing::runTask(executor.execute(SessionEffect::BeginPreroll{id})); }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    BeginPrerollExecutor executor{*orchestrator};
    SessionID id = SessionID::make();
};

TEST_F(BeginPrerollExecutorTest, StoresBothTasksBeforeThePrerollHasStarted)
{
    begin(id);

    ASSERT_EQ(orchestrator->prerollTasks().count(id), 1u);
    ASSERT_EQ(orchestrator->audioLevelTasks().count(id), 1u);
    const fdn::TaskHandle<void> preroll = orchestrator->prerollTasks().at(id);
    EXPECT_FALSE(preroll.isFinished()) << "the effect does not wait for the recorder";

    fdn::testing::runUntilIdle();
    EXPECT_TRUE(preroll.isFinished());
    EXPECT_EQ(orchestrator->recorders.size(), 1u) << "the preroll prepared the shared recorder";
}

TEST_F(BeginPrerollExecutorTest, TimesThePrerollOnTheStartupTraceWhenThereIsOne)
{
    struct Case
    {
        bool withTrace;
        std::size_t spans;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("hotkey"), clock);
        orchestrator->startupTrace() = c.withTrace ? trace : nullptr;
        begin(id);
        fdn::testing::runUntilIdle();

        std::size_t spans = 0;
        for (const DictationStartupTrace::Entry& entry : trace->entries())
            spans += entry.label == QLatin1String("preroll.beginPreroll") && entry.duration ? 1 : 0;
        EXPECT_EQ(spans, c.spans) << "with trace: " << c.withTrace;
        EXPECT_TRUE(orchestrator->prerollTasks().at(id).isFinished());
    }
}

TEST_F(BeginPrerollExecutorTest, ASecondBeginForTheSameSessionKeepsTheSecondPairAndLetsTheFirstRun)
{
    begin(id);
    const fdn::TaskHandle<void> firstPreroll = orchestrator->prerollTasks().at(id);
    const fdn::TaskHandle<void> firstLevels = orchestrator->audioLevelTasks().at(id);
    begin(id);

    EXPECT_EQ(orchestrator->prerollTasks().size(), 1u);
    EXPECT_EQ(orchestrator->audioLevelTasks().size(), 1u);
    EXPECT_NE(orchestrator->prerollTasks().at(id).stopToken(), firstPreroll.stopToken());
    EXPECT_NE(orchestrator->audioLevelTasks().at(id).stopToken(), firstLevels.stopToken());
    EXPECT_FALSE(firstPreroll.isCancelled());
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(firstPreroll.isFinished());
    EXPECT_TRUE(orchestrator->prerollTasks().at(id).isFinished());
    firstLevels.cancel();
}

TEST_F(BeginPrerollExecutorTest, IgnoresEveryOtherEffect)
{
    fdn::testing::runTask(executor.execute(SessionEffect::Launch{id}));
    EXPECT_TRUE(orchestrator->prerollTasks().empty());
    EXPECT_TRUE(orchestrator->audioLevelTasks().empty());
    EXPECT_FALSE(orchestrator->managedRecorderMade());
}

} // namespace
} // namespace vorela
