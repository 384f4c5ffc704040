// Queues and the work pool once no thread can start for the process: it is moved into a pids group
// with no task to spare, so that every clone fails with EAGAIN (root and cgroup v1 needed).
#include "Foundation/idle_thread_end.h"
#include "Foundation/oneshot.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/run.h"
#include "Foundation/thread_pool.h"
#include "Foundation/thread_pool_task.h"

#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

using namespace fdn;
using namespace std::chrono_literals;

namespace {

// What a job saw of where it ran.
struct Seen
{
    QThread* thread = nullptr;
    bool current = false;
    bool isCurrent = false;
};

Seen seenBy(SerialQueue& queue)
{
    return Seen{QThread::currentThread(), Executor::current() == &queue.executor(), queue.isCurrent()};
}

// The thread a job awaited from the main thread's loop ran on: a sync there would run it in place.
QThread* awaitedOn(SerialQueue& queue)
{
    const auto where = [&]() -> QCoro::Task<QThread*> {
        co_return co_await queue.run([] { return QThread::currentThread(); });
    };
    return fdn::testing::runTask(where(), {10s});
}

class OutOfProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host->executor().post([] {});
        ASSERT_TRUE(waitForStart(*host));
        hostQueuesWhoseThreadCannotStart(host);
    }
    void TearDown() override { hostQueuesWhoseThreadCannotStart(nullptr); }

    // No thread starts from here on, until the budget goes.
    void runOutOfProcesses()
    {
        budget.emplace();
        ASSERT_TRUE(budget->leaveNoneSpare(::getpid())) << budget->error().toStdString();
        ASSERT_FALSE(threadCanStart());
    }

    static bool waitForStart(EventLoopThread& thread)
    {
        return fdn::testing::waitUntil([&] { return thread.thread()->isRunning(); }, 5s);
    }

    std::shared_ptr<EventLoopThread> host = std::make_shared<EventLoopThread>(QStringLiteral("host"),
                                                                              EventLoopThread::Start::onFirstJob);
    std::optional<fdn::testing::ProcessBudget> budget;
};

} // namespace

// The system voice lists its voices through a blocking sync on a queue that had no job yet.
TEST_F(OutOfProcesses, AQueueWhoseThreadCannotStartRunsItsJobsInOrderOnTheHostAndItsSyncReturns)
{
    SerialQueue queue(QStringLiteral("never started"));
    runOutOfProcesses();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        queue.async([&order, i] { order.push_back(i); });
    const std::optional<Seen> seen = queue.syncUntil(Deadline::after(10s), [&] { return seenBy(queue); });
    ASSERT_TRUE(seen) << "the job never ran";
    EXPECT_EQ(seen->thread, host->thread());
    EXPECT_TRUE(seen->current && seen->isCurrent) << "the job runs as the queue's own";
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(queue.isCurrent());
    // A job that waits on its own queue does not wait on itself, nor one on the host on it.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
    OneShot<int> fromTheHost;
    host->executor().post([&] { fromTheHost.resolve(queue.sync([] { return 8; })); });
    EXPECT_EQ(fromTheHost.waitBlocking(10s), 8);
}

// Once its jobs ran out on the host, the next post tries the queue's own thread again.
TEST_F(OutOfProcesses, AQueueThatEndsItsThreadWhenIdleGoesBackToItsThreadOnceOneStarts)
{
    SerialQueue queue(QStringLiteral("now and then"));
    endThreadWhenIdle(queue, 20ms);
    EXPECT_EQ(queue.sync([] { return QThread::currentThread()->objectName(); }), QStringLiteral("now and then"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return queue.executor().thread()->isFinished(); }, 5s));
    runOutOfProcesses();
    EXPECT_EQ(queue.syncUntil(Deadline::after(10s), [] { return QThread::currentThread(); }),
              std::optional(host->thread()));
    budget.reset();
    // A job that comes while the host still drains runs there too.
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return queue.sync([] { return QThread::currentThread()->objectName(); }) == "now and then"; }, 5s));
}

// What its jobs made may live on the host: the queue stays there.
TEST_F(OutOfProcesses, AQueueThatKeepsItsThreadStaysWithTheHost)
{
    SerialQueue queue(QStringLiteral("kept"));
    runOutOfProcesses();
    EXPECT_EQ(queue.syncUntil(Deadline::after(10s), [] { return QThread::currentThread(); }),
              std::optional(host->thread()));
    budget.reset();
    EXPECT_EQ(queue.sync([] { return QThread::currentThread(); }), host->thread());
}

TEST_F(OutOfProcesses, WithoutAHostTheMainThreadRunsTheJobs)
{
    hostQueuesWhoseThreadCannotStart(nullptr);
    SerialQueue queue(QStringLiteral("on main"));
    runOutOfProcesses();
    EXPECT_EQ(awaitedOn(queue), QThread::currentThread());
}

TEST_F(OutOfProcesses, AQueueWhoseHostEndedGoesToTheMainThread)
{
    SerialQueue queue(QStringLiteral("outlives its host"));
    runOutOfProcesses();
    EXPECT_EQ(queue.syncUntil(Deadline::after(10s), [] { return QThread::currentThread(); }),
              std::optional(host->thread()));
    host.reset();
    EXPECT_EQ(awaitedOn(queue), QThread::currentThread());
}

TEST_F(OutOfProcesses, AThreadThatNeverStartedRunsWhatWasQueuedWhenItGoes)
{
    std::atomic<int> ran = 0;
    runOutOfProcesses();
    {
        EventLoopThread thread(QStringLiteral("going"), EventLoopThread::Start::onFirstJob);
        for (int i = 0; i < 5; ++i)
            thread.executor().post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 5);
}

// The cloud voice measures each chunk's audio on the work pool, whose threads have all ended.
TEST_F(OutOfProcesses, AWorkPoolJobWithNoThreadLeftRunsOnTheDrawingThreads)
{
    ASSERT_TRUE(keepDrawingThreadsStarted(2, 5s));
    WorkPool& pool = workThreadPool();
    pool.setExpiryTimeout(20ms);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return pool.threadCount() == 0; }, 5s));
    runOutOfProcesses();
    OneShot<bool> ran;
    startInThreadPool([ran] { ran.resolve(true); });
    EXPECT_EQ(ran.waitBlocking(10s), true) << "the job was lost";
    const auto measured = []() -> QCoro::Task<int> { co_return co_await inBackground([] { return 42; }); };
    EXPECT_EQ(fdn::testing::runTask(measured(), {10s}), 42);
    EXPECT_TRUE(waitForThreadPoolIdle(5s));
    pool.setExpiryTimeout(30s);
}
