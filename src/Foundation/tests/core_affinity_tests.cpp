// Real threads: every await must continue on the awaiting coroutine's own executor, whatever
// thread finished the awaited work. Also run under ThreadSanitizer (tsan preset).
#include "Foundation/actor.h"
#include "Foundation/serial_queue.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/value.h"

#include <gtest/gtest.h>

#include <thread>

using namespace fdn;
using namespace std::chrono_literals;
using fdn::testing::runTask;

namespace {

// Awaits one of each kind of cross-thread completion; counts the awaits that came back to
// `home` and the total.
QCoro::Task<std::pair<int, int>> awaitEverything(Executor& home, Executor& other, SerialQueue& queue)
{
    int onHome = 0;
    int total = 0;
    auto check = [&] {
        ++total;
        onHome += home.isCurrent() ? 1 : 0;
    };

    Actor actor(other);
    for (int i = 0; i < 20; ++i) {
        co_await actor.isolated([] { return 1; });
        check();
        co_await queue.run([] { return 2; });
        check();

        OneShot<int> shot;
        std::thread([shot] { shot.resolve(3); }).detach();
        co_await shot.wait();
        check();

        auto task = spawn(other, []() -> QCoro::Task<int> { co_return 4; });
        co_await task.value();
        check();

        auto [stream, cont] = makeStream<int>();
        other.post([cont = cont] { cont.yield(5); });
        co_await stream.next();
        check();

        co_await resumeOn(other);
        co_await resumeOn(home);
        check();
    }
    co_return std::pair{onHome, total};
}

} // namespace

TEST(Affinity, MainCoroutineStaysOnMainAfterEveryAwait)
{
    fdn::FakeClock clock;
    EventLoopThread other(QStringLiteral("other"));
    SerialQueue queue(QStringLiteral("queue"));
    auto [onHome, total] = runTask(awaitEverything(mainExecutor(), other.executor(), queue),
                                   {.realTime = 20s, .clock = &clock});
    EXPECT_EQ(onHome, total);
    EXPECT_EQ(total, 120);
}

TEST(Affinity, WorkerCoroutineStaysOnItsWorker)
{
    fdn::FakeClock clock;
    EventLoopThread worker(QStringLiteral("worker"));
    EventLoopThread other(QStringLiteral("other"));
    SerialQueue queue(QStringLiteral("queue"));
    auto handle = spawn(worker.executor(), [&]() -> QCoro::Task<std::pair<int, int>> {
        co_return co_await awaitEverything(worker.executor(), other.executor(), queue);
    });
    auto wait = [](TaskHandle<std::pair<int, int>> h) -> QCoro::Task<std::pair<int, int>> {
        co_return co_await h.value();
    };
    auto [onHome, total] = runTask(wait(handle), {.realTime = 20s, .clock = &clock});
    EXPECT_EQ(onHome, total);
    EXPECT_EQ(total, 120);
}

TEST(Affinity, ManyProducersOneConsumer)
{
    fdn::FakeClock clock;
    auto [stream, cont] = makeStream<int>();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([cont = cont] {
            for (int i = 0; i < 2000; ++i)
                cont.yield(1);
        });
    cont = StreamContinuation<int>();
    auto consume = [](AsyncStream<int>& s) -> QCoro::Task<std::pair<int, bool>> {
        int sum = 0;
        bool home = true;
        while (auto v = co_await s.next()) {
            sum += *v;
            home = home && mainExecutor().isCurrent();
        }
        co_return std::pair{sum, home};
    };
    auto task = consume(stream);
    for (auto& p : producers)
        p.join();
    auto [sum, home] = runTask(std::move(task), {.realTime = 20s, .clock = &clock});
    EXPECT_EQ(sum, 8000);
    EXPECT_TRUE(home);
}

TEST(Affinity, CurrentValueSinkFromManyThreads)
{
    fdn::FakeClock clock;
    CurrentValue<int> value(0);
    QObject context;
    std::atomic<int> deliveries{0};
    bool home = true;
    auto sub = value.sink(&context, [&](const int&) {
        home = home && mainExecutor().isCurrent();
        ++deliveries;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&value, t] {
            for (int i = 1; i <= 500; ++i)
                value.set(t * 1000 + i);
        });
    for (auto& w : writers)
        w.join();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(home);
    EXPECT_GE(deliveries.load(), 2);
}
