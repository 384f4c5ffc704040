// The session's background jobs: a cancel reaches exactly the jobs named and forgets them, and a
// finish waits for the job's end before forgetting it.
#include "Dictation/Manager/manager_tasks_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Job = ManagerTasks::Job;

const std::vector<Job> allJobs{Job::segmentConsumer,        Job::vadRelay,           Job::transportConsumer,
                               Job::recordingStateObserver, Job::sttFailureObserver, Job::sttStartup,
                               Job::liveAudioRelay};

class ManagerTasksTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        for (const Job job : allJobs) {
            const fdn::AnyTask task(
                fdn::spawn(fdn::mainExecutor(), [shot = release]() -> QCoro::Task<void> { co_await shot.wait(); }));
            started[job] = task;
            tasks.start(job, task);
        }
        runUntilIdle(clock);
    }
    void TearDown() override
    {
        release.resolve(true);
        runUntilIdle(clock);
    }

    fdn::OneShot<bool> release;
    ManagerTasks tasks;
    std::map<Job, fdn::AnyTask> started;
};

struct CancelCase
{
    const char* name;
    std::vector<Job> cancelled;
    bool all;
};

class ManagerTasksCancelTest : public ManagerTasksTest, public testing::WithParamInterface<CancelCase>
{
};

TEST_P(ManagerTasksCancelTest, ACancelReachesOnlyTheJobsNamed)
{
    const CancelCase& c = GetParam();
    if (c.all)
        tasks.cancelAll();
    else if (c.cancelled.size() == 1)
        tasks.cancel({c.cancelled[0]});
    else if (c.cancelled.size() == 2)
        tasks.cancel({c.cancelled[0], c.cancelled[1]});
    else
        tasks.cancel({c.cancelled[0], c.cancelled[1], c.cancelled[2]});
    for (const Job job : allJobs) {
        const bool named = c.all || std::find(c.cancelled.begin(), c.cancelled.end(), job) != c.cancelled.end();
        EXPECT_EQ(started[job].isCancelled(), named) << static_cast<int>(job);
        EXPECT_EQ(tasks.isRunning(job), !named) << static_cast<int>(job);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ManagerTasksCancelTest,
    testing::Values(CancelCase{"TheStartUp", {Job::sttStartup}, false},
                    CancelCase{"TheObservers", {Job::recordingStateObserver, Job::sttFailureObserver}, false},
                    CancelCase{"TheConsumers", {Job::segmentConsumer, Job::transportConsumer, Job::vadRelay}, false},
                    CancelCase{"Everything", {}, true}),
    [](const testing::TestParamInfo<CancelCase>& each) { return std::string(each.param.name); });

TEST_F(ManagerTasksTest, AFinishWaitsForTheJobsEndThenForgetsIt)
{
    bool finished = false;
    auto waitForStartup = [](ManagerTasks& owner, bool& done) -> QCoro::Task<void> {
        co_await owner.finish(Job::sttStartup);
        done = true;
    };
    const fdn::AnyTask waiting(fdn::spawn(fdn::mainExecutor(), [&]() { return waitForStartup(tasks, finished); }));
    runUntilIdle(clock);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(tasks.isRunning(Job::sttStartup));
    release.resolve(true);
    runUntilIdle(clock);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(tasks.isRunning(Job::sttStartup));
    EXPECT_FALSE(started[Job::sttStartup].isCancelled());
    EXPECT_TRUE(tasks.isRunning(Job::segmentConsumer));
}

TEST(ManagerTasksEmptyTest, AFinishWithoutATaskEndsAtOnce)
{
    ManagerTasks tasks;
    runTask(tasks.finish(Job::segmentConsumer));
    EXPECT_FALSE(tasks.isRunning(Job::segmentConsumer));
}

} // namespace
} // namespace vorela
