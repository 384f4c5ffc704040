#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

using namespace fdn;
using namespace std::chrono_literals;
using fdn::testing::runTask;

namespace {

std::shared_ptr<EventLoopThread> sharedThread()
{
    return std::make_shared<EventLoopThread>(QStringLiteral("shared.queues"), EventLoopThread::Start::onFirstJob);
}

} // namespace

TEST(SharedThreadQueue, EachQueueKeepsItsOrderOnTheOneThread)
{
    auto thread = sharedThread();
    SerialQueue a(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    std::mutex m;
    std::vector<int> fromA;
    std::vector<int> fromB;
    for (int i = 0; i < 2000; ++i) {
        a.async([&, i] {
            std::lock_guard lock(m);
            fromA.push_back(i);
        });
        b.async([&, i] {
            std::lock_guard lock(m);
            fromB.push_back(i);
        });
    }
    EXPECT_EQ(a.sync([] { return QThread::currentThread(); }), thread->thread());
    EXPECT_EQ(b.sync([] { return QThread::currentThread(); }), thread->thread());
    std::vector<int> expected(2000);
    for (int i = 0; i < 2000; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(fromA, expected);
    EXPECT_EQ(fromB, expected);
}

TEST(SharedThreadQueue, IsCurrentAndCurrentExecutorAreTheQueueWhoseJobRuns)
{
    auto thread = sharedThread();
    SerialQueue a(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    EXPECT_FALSE(a.isCurrent());
    const auto seen = a.sync(
        [&] { return std::tuple(a.isCurrent(), b.isCurrent(), Executor::current() == &a.executor()); });
    EXPECT_EQ(seen, std::tuple(true, false, true));
    thread->executor().post([] {});
    EXPECT_FALSE(a.executor().isCurrent()) << "nor from the thread's other work";
}

TEST(SharedThreadQueue, SyncIntoAnotherQueueOfTheThreadRunsItsWaitingJobsFirstWithoutDeadlock)
{
    auto thread = sharedThread();
    SerialQueue a(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    QStringList order;
    OneShot<bool> release;
    // Holds the thread, so the job below waits on `b` when the sync comes.
    a.async([release] { release.waitBlocking(10s); });
    b.async([&] { order.push_back(QStringLiteral("b queued")); });
    a.async([&] {
        const bool inB = b.sync([&] {
            order.push_back(QStringLiteral("b sync"));
            return b.isCurrent();
        });
        order.push_back(inB ? QStringLiteral("back in a, was in b") : QStringLiteral("not in b"));
        const auto until = b.syncUntil(Deadline::after(1s, SystemClock::instance()), [] { return 4; });
        order.push_back(QString::number(until.value_or(-1)));
    });
    release.resolve(true);
    a.sync([] {});
    EXPECT_EQ(order,
              (QList<QString>{QStringLiteral("b queued"), QStringLiteral("b sync"),
                              QStringLiteral("back in a, was in b"), QStringLiteral("4")}));
    EXPECT_THROW(a.sync([&] { return b.sync([]() -> int { throw std::runtime_error("x"); }); }), std::runtime_error);
}

namespace {

// Started from a job of `from`; its frame outlives that job.
QCoro::Task<void> awaitRunOnAnother(SerialQueue& from, SerialQueue& other, OneShot<bool> resumedOnFrom)
{
    auto inOther = [&other] { return other.isCurrent(); };
    const bool ranInOther = co_await other.run(inOther);
    EXPECT_TRUE(ranInOther);
    resumedOnFrom.resolve(from.isCurrent());
}

} // namespace

TEST(SharedThreadQueue, RunFromAnotherQueueResumesOnThatQueue)
{
    auto thread = sharedThread();
    SerialQueue a(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    OneShot<bool> resumedInA;
    a.async([&] { (void)awaitRunOnAnother(a, b, resumedInA); });
    EXPECT_EQ(resumedInA.waitBlocking(10s), std::optional<bool>(true));
}

TEST(SharedThreadQueue, AQueueEndsWhileAnotherRunsAndTheThreadGoesOn)
{
    auto thread = sharedThread();
    auto a = std::make_unique<SerialQueue>(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    OneShot<bool> bStarted;
    OneShot<bool> release;
    b.async([bStarted, release] {
        bStarted.resolve(true);
        release.waitBlocking(10s);
    });
    bStarted.waitBlocking(10s);
    int ranInA = 0;
    a->async([&] { ++ranInA; });
    a->async([&] { ++ranInA; });
    Executor& aExecutor = a->executor();
    auto keptA = aExecutor.shared_from_this();
    release.resolve(true);
    a.reset();
    EXPECT_EQ(ranInA, 2) << "what was queued ran before the end";
    bool ranAfterEnd = false;
    keptA->post([&] { ranAfterEnd = true; });
    EXPECT_EQ(b.sync([] { return 7; }), 7);
    EXPECT_FALSE(ranAfterEnd) << "an ended queue drops later jobs";
    EXPECT_TRUE(thread->thread()->isRunning());
}

TEST(SharedThreadQueue, TheThreadOutlivesItsOwnerWhileAQueueHoldsIt)
{
    auto thread = sharedThread();
    QThread* raw = thread->thread();
    auto a = std::make_unique<SerialQueue>(QStringLiteral("a"), thread);
    SerialQueue b(QStringLiteral("b"), thread);
    b.sync([] {});
    thread.reset(); // the owner lets go first
    int ranInA = 0;
    a->async([&] { ++ranInA; });
    // Ended from a job of the other queue on the same thread: what it had runs right there.
    b.sync([&] { a.reset(); });
    EXPECT_EQ(ranInA, 1);
    EXPECT_TRUE(raw->isRunning());
    EXPECT_EQ(b.sync([] { return QThread::currentThread(); }), raw);
}

namespace {

// Sleeps between its reads and writes, so the two actors' steps interleave on the thread.
class Tally : public Actor
{
public:
    explicit Tally(std::shared_ptr<Executor> strand) : Actor(*strand), strand_(std::move(strand)) {}
    QCoro::Task<int> add()
    {
        return isolated([this]() -> QCoro::Task<int> {
            const int before = value_;
            co_await SystemClock::instance().sleep(2ms);
            EXPECT_TRUE(executor().isCurrent()) << "a sleep comes back to its own strand";
            value_ = before + 1;
            co_return value_;
        });
    }

private:
    std::shared_ptr<Executor> strand_;
    int value_ = 0;
};

} // namespace

TEST(SharedThreadQueue, ActorsOnStrandsOfOneThreadComeBackToTheirOwnAndKeepTheThread)
{
    auto thread = sharedThread();
    QThread* raw = thread->thread();
    auto first = std::make_unique<Tally>(Executor::strandOf(thread, QStringLiteral("first")));
    Tally second(Executor::strandOf(thread, QStringLiteral("second")));
    thread.reset(); // the strands keep it
    auto body = [&]() -> QCoro::Task<int> {
        int sum = 0;
        for (int i = 0; i < 3; ++i) {
            sum += co_await first->add();
            sum += co_await second.add();
            EXPECT_TRUE(mainExecutor().isCurrent());
        }
        co_return sum;
    };
    EXPECT_EQ(runTask(body()), 2 * (1 + 2 + 3));
    first.reset();
    EXPECT_TRUE(raw->isRunning());
}
