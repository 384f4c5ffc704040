#include "Foundation/actor.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace fdn;
using namespace std::chrono_literals;
using fdn::testing::runTask;

TEST(SerialQueue, RunsAsyncAndSyncJobsInOrderOnItsNamedThread)
{
    SerialQueue queue(QStringLiteral("db.queue"));
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.async([&] { order.push_back(2); });
    const QString name = queue.sync([&] {
        order.push_back(3);
        return QThread::currentThread()->objectName();
    });
    EXPECT_EQ(name, QStringLiteral("db.queue"));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 5; }); }), 5) << "nested sync runs inline";
}

TEST(SerialQueue, SyncUntilWithdrawsAJobThatCouldNotStart)
{
    SerialQueue queue(QStringLiteral("busy"));
    OneShot<bool> release;
    queue.async([release] { release.waitBlocking(10s); });
    bool ran = false;
    EXPECT_EQ(queue.syncUntil(Deadline::after(20ms, SystemClock::instance()), [&] { ran = true; }), false);
    release.resolve(true);
    queue.sync([] {});
    EXPECT_FALSE(ran) << "withdrawn jobs never run";
    EXPECT_EQ(queue.syncUntil(Deadline::after(5s, SystemClock::instance()), [] { return 3; }), 3);
}

TEST(SerialQueue, RunResumesTheCallerOnItsExecutorAndRethrowsThere)
{
    SerialQueue queue(QStringLiteral("io"));
    auto body = [&]() -> QCoro::Task<void> {
        QThread* ranOn = co_await queue.run([] { return QThread::currentThread(); });
        EXPECT_EQ(ranOn, queue.executor().thread());
        EXPECT_TRUE(mainExecutor().isCurrent());
        bool threw = false;
        try {
            co_await queue.run([]() -> int { throw std::runtime_error("disk"); });
        } catch (const std::runtime_error&) {
            threw = true;
            EXPECT_TRUE(mainExecutor().isCurrent()) << "rethrown after the hop back";
        }
        EXPECT_TRUE(threw);
    };
    runTask(body());
}

namespace {

// Whether `thread` is still running `within` from now.
bool stillRunningAfter(QThread* thread, std::chrono::milliseconds within)
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (thread->isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return thread->isRunning();
}

} // namespace

TEST(SerialQueue, ThreadEndedWhenIdleStartsAgainForTheNextJob)
{
    SerialQueue queue(QStringLiteral("now and then"));
    endThreadWhenIdle(queue, 20ms);
    QThread* thread = queue.executor().thread();
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
    EXPECT_FALSE(stillRunningAfter(thread, 5s)) << "no job for the idle time ends the thread";
    const auto [name, executor] = queue.sync(
        [] { return std::make_pair(QThread::currentThread()->objectName(), Executor::current()); });
    EXPECT_EQ(name, QStringLiteral("now and then"));
    EXPECT_EQ(executor, &queue.executor()) << "the same executor, on the same thread object";
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        queue.async([&order, i] { order.push_back(i); });
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(SerialQueue, JobsPostedWhileTheIdleThreadEndsAllRun)
{
    // An idle time of 1 ms ends the thread between most of these posts, many of them while it
    // is ending.
    SerialQueue queue(QStringLiteral("stop and go"));
    endThreadWhenIdle(queue, 1ms);
    std::atomic<int> ran = 0;
    for (int i = 0; i < 300; ++i) {
        queue.async([&ran] { ++ran; });
        std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 300));
    }
    queue.sync([] {});
    EXPECT_EQ(ran.load(), 300);
}

TEST(SerialQueue, DestroyedAfterItsThreadEndedRunsWhatWasQueued)
{
    // Once with nothing posted after the end, once with a job posted just before the queue goes.
    for (const bool postLast : {false, true}) {
        std::atomic<int> ran = 0;
        {
            SerialQueue queue(QStringLiteral("gone"));
            endThreadWhenIdle(queue, 10ms);
            queue.sync([&ran] { ++ran; });
            EXPECT_FALSE(stillRunningAfter(queue.executor().thread(), 5s));
            if (postLast)
                queue.async([&ran] { ++ran; });
        }
        EXPECT_EQ(ran.load(), postLast ? 2 : 1);
    }
}

TEST(SerialQueue, KeepsItsThreadWhenNotToldToEndIt)
{
    SerialQueue queue(QStringLiteral("kept"));
    queue.sync([] {});
    EXPECT_TRUE(stillRunningAfter(queue.executor().thread(), 100ms));
}

namespace {

class Counter : public Actor
{
public:
    explicit Counter(Executor& ex) : Actor(ex) {}
    QCoro::Task<int> increment()
    {
        return isolated([this]() -> QCoro::Task<int> {
            assertIsolated();
            const int before = value_;
            co_await yieldTo(executor()); // other calls may interleave only here
            value_ = before + 1;
            co_return value_;
        });
    }
    QCoro::Task<int> fail()
    {
        return isolated([]() -> int { throw std::logic_error("actor failed"); });
    }

private:
    int value_ = 0;
};

} // namespace

TEST(Actor, IsolatedRunsOnTheActorAndReturnsToTheCaller)
{
    EventLoopThread thread(QStringLiteral("actor"));
    Counter counter(thread.executor());
    auto body = [&]() -> QCoro::Task<int> {
        int last = 0;
        for (int i = 0; i < 3; ++i) {
            last = co_await counter.increment();
            EXPECT_TRUE(mainExecutor().isCurrent());
        }
        try {
            co_await counter.fail();
        } catch (const std::logic_error&) {
            EXPECT_TRUE(mainExecutor().isCurrent());
            co_return last;
        }
        co_return -1;
    };
    EXPECT_EQ(runTask(body()), 3);
}

TEST(Actor, MainActorIsTheMainThread)
{
    EXPECT_TRUE(MainActor::isIsolated());
    MainActor::assertIsolated();
    EXPECT_TRUE(runTask(MainActor::isolated([] { return mainExecutor().isCurrent(); })));
    bool isolated = true;
    std::thread([&] { isolated = MainActor::isIsolated(); }).join();
    EXPECT_FALSE(isolated);
}

#ifdef NDEBUG
TEST(Actor, MainActorAssertReportsOffTheMainThreadAndGoesOnInReleaseBuilds)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg)
            messages << message;
    });
    std::thread([] { MainActor::assertIsolated(); }).join();
    MainActor::assertIsolated();
    qInstallMessageHandler(previous);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("main actor isolation violated")));
}
#else
TEST(ActorDeathTest, MainActorAssertStopsTheProcessOffTheMainThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { MainActor::assertIsolated(); }).join(), "main actor isolation violated");
}
#endif
