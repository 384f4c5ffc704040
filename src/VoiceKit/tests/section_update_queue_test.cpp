#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "VoiceKit/section_update_queue.h"

#include <gtest/gtest.h>

#include <QList>

using namespace voicekit;

namespace {

struct Log
{
    QList<int> started;
    QList<int> finished;
    fdn::OneShot<bool> gate;
};

// Request 0 waits at the gate until the test opens it.
struct Step
{
    int number = 0;
    std::shared_ptr<Log> log;

    QCoro::Task<void> perform()
    {
        auto current = log;
        const int n = number;
        current->started.append(n);
        if (n == 0) {
            auto opened = current->gate.wait();
            co_await std::move(opened);
        }
        current->finished.append(n);
    }
};

} // namespace

TEST(SectionUpdateQueue, RunsOneAtATimeInArrivalOrder)
{
    auto log = std::make_shared<Log>();
    UpdateQueue<Step> queue(fdn::mainExecutor());
    queue.enqueue(Step{0, log});
    queue.enqueue(Step{1, log});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(log->started, QList<int>{0});

    log->gate.resolve(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(log->started, (QList<int>{0, 1}));
    EXPECT_EQ(log->finished, (QList<int>{0, 1}));
}

// Eleven wait behind the running one: the oldest waiting one is dropped, the newest ten run.
TEST(SectionUpdateQueue, KeepsTheNewestTenWaiting)
{
    auto log = std::make_shared<Log>();
    UpdateQueue<Step> queue(fdn::mainExecutor());
    queue.enqueue(Step{0, log});
    fdn::testing::runUntilIdle();
    for (int n = 1; n <= 11; ++n)
        queue.continuation().yield(Step{n, log});

    log->gate.resolve(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(log->finished, (QList<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(SectionUpdateQueue, EndsWithItsOwnerAndDropsLaterRequests)
{
    auto log = std::make_shared<Log>();
    auto queue = std::make_unique<UpdateQueue<Step>>(fdn::mainExecutor());
    queue->enqueue(Step{0, log});
    fdn::testing::runUntilIdle();
    const fdn::StreamContinuation<Step> producer = queue->continuation();
    queue.reset();
    EXPECT_EQ(producer.yield(Step{5, log}), fdn::YieldResult::Terminated);

    log->gate.resolve(true);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(log->finished, QList<int>{0});
}

TEST(SectionUpdateQueue, RunsOnItsOwnThread)
{
    fdn::EventLoopThread thread(QStringLiteral("test.sections"));
    fdn::OneShot<bool> ranThere;
    struct Probe
    {
        fdn::Executor* expected;
        fdn::OneShot<bool> done;
        QCoro::Task<void> perform()
        {
            auto finished = done;
            finished.resolve(fdn::Executor::current() == expected);
            co_return;
        }
    };
    UpdateQueue<Probe> queue(thread.executor());
    queue.enqueue(Probe{&thread.executor(), ranThere});
    fdn::testing::detail::pumpUntil([&] { return ranThere.isResolved(); }, {});
    EXPECT_EQ(ranThere.peek(), std::optional<bool>(true));
}
