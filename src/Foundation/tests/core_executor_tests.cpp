#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "Foundation/thread_pool.h"
#include "Foundation/thread_pool_task.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace fdn;

TEST(Executor, RunsJobsInPostOrderOnItsThread)
{
    fdn::FakeClock clock;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        mainExecutor().post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()) << "post never runs inline";
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Executor, KeepsOrderAcrossNestedEventLoops)
{
    fdn::FakeClock clock;
    std::vector<int> order;
    mainExecutor().post([&] {
        order.push_back(0);
        // A job that spins a nested loop must not let later jobs overtake earlier ones.
        QCoreApplication::processEvents();
        order.push_back(1);
    });
    mainExecutor().post([&] { order.push_back(2); });
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
}

TEST(Executor, CurrentIsTheThreadsOwn)
{
    EXPECT_EQ(Executor::current(), &mainExecutor());
    EXPECT_TRUE(mainExecutor().isCurrent());

    EventLoopThread worker(QStringLiteral("worker"));
    EXPECT_FALSE(worker.executor().isCurrent());
    OneShot<Executor*> seen;
    OneShot<QString> threadName;
    worker.executor().post([&] {
        seen.resolve(Executor::current());
        threadName.resolve(QThread::currentThread()->objectName());
    });
    EXPECT_EQ(seen.waitBlocking(std::chrono::seconds(5)), &worker.executor());
    EXPECT_EQ(threadName.waitBlocking(std::chrono::seconds(5)), QStringLiteral("worker"));

    std::thread plain([&] {
        seen = OneShot<Executor*>();
        seen.resolve(Executor::current());
    });
    plain.join();
    EXPECT_EQ(seen.peek(), std::optional<Executor*>(nullptr)) << "a thread without a loop has no executor";
}

TEST(Executor, AnExecutorKeptPastItsThreadDropsLaterJobsAndEndsWithoutIt)
{
    std::shared_ptr<Executor> kept;
    {
        EventLoopThread worker(QStringLiteral("short-lived"));
        kept = worker.sharedExecutor();
        OneShot<bool> ran;
        kept->post([&] { ran.resolve(true); });
        EXPECT_EQ(ran.waitBlocking(std::chrono::seconds(5)), true);
    }
    // The thread object is gone: a later job is dropped at once, with what it holds.
    const auto held = std::make_shared<int>(1);
    bool ranLate = false;
    kept->post([held, &ranLate] { ranLate = true; });
    EXPECT_EQ(held.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranLate);
    kept.reset();
}

TEST(Executor, PostsFromManyThreadsAllRun)
{
    EventLoopThread worker(QStringLiteral("sink"));
    std::atomic<int> ran{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                worker.executor().post([&] { ran.fetch_add(1); });
        });
    for (auto& p : producers)
        p.join();
    OneShot<bool> drained;
    worker.executor().post([&] { drained.resolve(true); });
    ASSERT_TRUE(drained.waitBlocking(std::chrono::seconds(5)));
    EXPECT_EQ(ran.load(), 4000);
}

// Each round hands work to the one pool thread, idle or about to be: the hand-over the sanitizer
// cannot see unless it is marked.
TEST(ThreadPool, AJobSeesWhatItsStarterWroteBeforeStartingIt)
{
    WorkPool& pool = workThreadPool();
    ASSERT_TRUE(waitForThreadPoolIdle(std::chrono::seconds(10)));
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    for (int round = 0; round < 200; ++round) {
        auto written = std::make_shared<std::vector<int>>(64, round);
        OneShot<int> sum;
        startInThreadPool([written, sum] {
            int total = 0;
            for (int v : *written)
                total += v;
            sum.resolve(total);
        });
        ASSERT_EQ(sum.waitBlocking(std::chrono::seconds(5)), std::optional<int>(64 * round));
    }
    pool.setMaxThreadCount(threads);
}

TEST(ThreadPool, WaitingForIdleCoversQueuedAndRunningJobsAndIsBounded)
{
    // One thread: the held job keeps every other one queued behind it.
    WorkPool& pool = workThreadPool();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    OneShot<bool> release;
    std::atomic<int> finished{0};
    startInThreadPool([release, &finished] {
        release.waitBlocking(std::chrono::seconds(10));
        finished.fetch_add(1);
    });
    for (int i = 0; i < 16; ++i)
        startInThreadPool([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished.fetch_add(1);
        });
    EXPECT_FALSE(waitForThreadPoolIdle(std::chrono::milliseconds(50))) << "one job is still held";
    release.resolve(true);
    ASSERT_TRUE(waitForThreadPoolIdle(std::chrono::seconds(10)));
    EXPECT_EQ(finished.load(), 17);
    pool.setMaxThreadCount(threads);
}

// The job runs off the caller's thread; the caller resumes on its own with the job's value, or
// with the job's exception rethrown.
TEST(ThreadPool, AnAwaitedJobRunsInThePoolAndHandsBackItsValueOrItsException)
{
    const QThread* caller = QThread::currentThread();
    const auto work = [caller]() -> QCoro::Task<std::pair<bool, bool>> {
        auto elsewhere = [caller] { return QThread::currentThread() != caller; };
        const bool ranElsewhere = co_await inBackground(std::move(elsewhere));
        co_return std::pair{ranElsewhere, QThread::currentThread() == caller};
    };
    EXPECT_EQ(fdn::testing::runTask(work()), (std::pair{true, true}));
    const auto failing = []() -> QCoro::Task<int> {
        auto read = []() -> int { throw std::runtime_error("no file"); };
        const int size = co_await inBackground(std::move(read));
        co_return size;
    };
    EXPECT_THROW(fdn::testing::runTask(failing()), std::runtime_error);
}

TEST(Executor, StopRunsQueuedJobsThenDropsLaterOnes)
{
    EventLoopThread worker(QStringLiteral("stopping"));
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i)
        worker.executor().post([&] { ran.fetch_add(1); });
    worker.stop();
    EXPECT_EQ(ran.load(), 10);
    worker.executor().post([&] { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 10);
}

namespace {
// Kept past the application object, as a static's thread is.
EventLoopThread* outlivingThread = nullptr;
std::atomic<int> ranWithTheApplication{0};

void countIfTheApplicationIsThere()
{
    if (QCoreApplication::instance())
        ranWithTheApplication.fetch_add(1);
}

// Registered before the thread: a routine of the application's end that asks for one more job.
void askForAJobAtTheEnd()
{
    outlivingThread->executor().post(countIfTheApplicationIsThere);
}
} // namespace

// In a process of its own, whose application object goes before its main returns.
TEST(ExecutorDeathTest, AThreadStillRunningWhenTheApplicationGoesRunsWhatWasAskedOfItBeforeItGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qAddPostRoutine(askForAJobAtTheEnd);
            outlivingThread = new EventLoopThread(QStringLiteral("outliving"));
            outlivingThread->executor().post([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                countIfTheApplicationIsThere();
            });
            outlivingThread->executor().post(countIfTheApplicationIsThere);
            QCoreApplication::instance()->~QCoreApplication();
            std::fprintf(stderr, "jobs run with the application: %d\n", ranWithTheApplication.load());
            std::_Exit(ranWithTheApplication.load() == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Executor, AThreadStartedOnDemandRunsFromItsFirstJobAndCostsNothingUnused)
{
    {
        EventLoopThread unused(QStringLiteral("unused"), EventLoopThread::Start::onFirstJob);
        EXPECT_FALSE(unused.thread()->isRunning());
        unused.stop();
        unused.stop();
        unused.executor().post([] { ADD_FAILURE() << "a stopped thread runs nothing"; });
        EXPECT_FALSE(unused.thread()->isRunning());
    }
    // Jobs posted from several threads at once start it once and all run, in each poster's order.
    for (int round = 0; round < 20; ++round) {
        EventLoopThread lazy(QStringLiteral("lazy"), EventLoopThread::Start::onFirstJob);
        std::mutex m;
        std::vector<int> seen;
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&, p] {
                for (int i = 0; i < 25; ++i)
                    lazy.executor().post([&, p, i] {
                        EXPECT_TRUE(lazy.executor().isCurrent());
                        std::lock_guard lock(m);
                        seen.push_back(p * 100 + i);
                    });
            });
        }
        for (auto& t : posters)
            t.join();
        lazy.stop();
        ASSERT_EQ(seen.size(), 100u);
        for (int p = 0; p < 4; ++p) {
            std::vector<int> own;
            std::copy_if(seen.begin(), seen.end(), std::back_inserter(own), [p](int v) { return v / 100 == p; });
            EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
        }
    }
}

TEST(Executor, ResumeOnHopsAndYieldToAlwaysQueues)
{
    fdn::FakeClock clock;
    EventLoopThread worker(QStringLiteral("hop"));
    auto body = [&]() -> QCoro::Task<std::vector<bool>> {
        std::vector<bool> where;
        co_await resumeOn(worker.executor());
        where.push_back(worker.executor().isCurrent());
        co_await resumeOn(mainExecutor());
        where.push_back(mainExecutor().isCurrent());
        co_return where;
    };
    EXPECT_EQ(fdn::testing::runTask(body(), clock), (std::vector<bool>{true, true}));

    bool resumed = false;
    auto yielding = [&]() -> QCoro::Task<void> {
        co_await yieldTo(mainExecutor());
        resumed = true;
    };
    auto task = yielding();
    EXPECT_FALSE(resumed);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(resumed);
}
