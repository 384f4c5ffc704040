#include "Foundation/executor.h"
#include "Foundation/fake_clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "Foundation/timing.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace fdn;
using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

using TimeTest = fdn::testing::FakeClockTest;

TEST_F(TimeTest, AdvanceWakesSleepersInDeadlineOrder)
{
    std::vector<int> woke;
    for (int s : {30, 10, 20, 10}) {
        spawn(mainExecutor(), [&woke, s, this]() -> QCoro::Task<void> {
            co_await clock.sleep(std::chrono::seconds(s));
            woke.push_back(s);
            if (s == 20) {
                // Scheduled inside the window: must still wake before the 30 s sleeper.
                co_await clock.sleep(5s);
                woke.push_back(25);
            }
        });
    }
    runUntilIdle(clock);
    clock.advance(9s);
    EXPECT_TRUE(woke.empty());
    clock.advance(21s);
    EXPECT_EQ(woke, (std::vector<int>{10, 10, 20, 25, 30}));
    EXPECT_EQ(clock.uptimeNow().sinceOrigin, 1h + 30s);
}

TEST_F(TimeTest, SystemSleepMovesOnlyTheContinuousClock)
{
    const auto uptime = clock.uptimeNow();
    const auto continuous = clock.continuousNow();
    const auto wall = clock.wallNow();
    bool woke = false;
    spawn(mainExecutor(), [&]() -> QCoro::Task<void> {
        co_await clock.sleep(10s);
        woke = true;
    });
    runUntilIdle(clock);
    clock.simulateSystemSleep(1h);
    runUntilIdle(clock);
    EXPECT_FALSE(woke) << "sleeps count uptime";
    EXPECT_EQ(clock.uptimeNow(), uptime);
    EXPECT_EQ(clock.continuousNow() - continuous, 1h);
    EXPECT_EQ(wall.secsTo(clock.wallNow()), 3600);
    clock.advance(10s);
    EXPECT_TRUE(woke);
}

TEST_F(TimeTest, SleepThrowsCancellationWhenStoppedBeforeOrDuring)
{
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(runTask(clock.sleep(1s, early.get_token()), clock), CancellationError);

    std::stop_source during;
    auto task = clock.sleep(1s, during.get_token());
    EXPECT_EQ(clock.sleeperCount(), 1u);
    during.request_stop();
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_THROW(runTask(std::move(task), clock), CancellationError);
}

TEST_F(TimeTest, DeadlineFollowsTheClock)
{
    auto deadline = Deadline::after(5s, clock);
    EXPECT_EQ(deadline.remaining(), 5s);
    clock.advance(3s);
    EXPECT_EQ(deadline.remaining(), 2s);
    EXPECT_FALSE(deadline.hasPassed());
    clock.advance(3s);
    EXPECT_TRUE(deadline.hasPassed());
    EXPECT_EQ(deadline.remaining(), 0s);
    EXPECT_FALSE(Deadline::never(clock).hasPassed());
    EXPECT_EQ(Deadline::never(clock).earliest(deadline).instant(), deadline.instant());
}

TEST_F(TimeTest, WithTimeoutReturnsTheBodyWhenItWins)
{
    auto result = runTask(withTimeout(
                              10s,
                              [this](std::stop_token t) -> QCoro::Task<int> {
                                  co_await clock.sleep(1s, t);
                                  co_return 42;
                              },
                              {}, clock),
                          clock);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the timer was cancelled";
}

TEST_F(TimeTest, WithTimeoutCancelsAndAwaitsTheBodyWhenTimeWins)
{
    bool bodyEnded = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await withTimeout(
            2s,
            [&](std::stop_token t) -> QCoro::Task<void> {
                try {
                    co_await clock.sleep(1h, t);
                } catch (const CancellationError&) {
                    bodyEnded = true;
                    throw;
                }
            },
            {}, clock);
    };
    EXPECT_THROW(runTask(run(), clock), TimeoutError);
    EXPECT_TRUE(bodyEnded) << "the loser ended before withTimeout returned";
    EXPECT_EQ(clock.uptimeNow().sinceOrigin, 1h + 2s);
}

// A body that ends once cancelled is awaited as withTimeout awaits it; one held by work that
// never runs is given up after the grace, still running.
TEST_F(TimeTest, WithTimeoutAndGraceAwaitsTheCancelledBodyForTheGraceAtMost)
{
    struct Case
    {
        const char* name;
        bool heldPastCancellation;
        Duration returnsAfter;
    };
    for (const Case& c : {Case{"ends when cancelled", false, 2s}, Case{"held by work that never runs", true, 3s}}) {
        SCOPED_TRACE(c.name);
        const auto started = clock.uptimeNow().sinceOrigin;
        OneShot<bool> neverRuns;
        bool bodyEnded = false;
        auto body = [&, held = c.heldPastCancellation](std::stop_token t) -> QCoro::Task<void> {
            try {
                if (held)
                    co_await neverRuns.wait();
                else
                    co_await clock.sleep(1h, t);
            } catch (const CancellationError&) {
                bodyEnded = true;
                throw;
            }
            bodyEnded = true;
        };
        EXPECT_THROW(runTask(withTimeoutAndGrace(2s, 1s, body, clock), clock), TimeoutError);
        EXPECT_EQ(clock.uptimeNow().sinceOrigin - started, c.returnsAfter);
        EXPECT_NE(bodyEnded, c.heldPastCancellation);
        neverRuns.resolve(true);
        runUntilIdle(clock);
        EXPECT_TRUE(bodyEnded) << "the body left behind still ends on its own";
    }
}

TEST_F(TimeTest, WithTimeoutPassesBodyErrorsAndOuterCancellation)
{
    auto failing = withTimeout(
        1s,
        []() -> QCoro::Task<void> {
            throw std::runtime_error("bad");
            co_return;
        },
        {}, clock);
    EXPECT_THROW(runTask(std::move(failing), clock), std::runtime_error);

    std::stop_source outer;
    auto cancelled = withTimeout(
        1h, [this](std::stop_token t) -> QCoro::Task<void> { co_await clock.sleep(30min, t); }, outer.get_token(),
        clock);
    runUntilIdle(clock);
    outer.request_stop();
    EXPECT_THROW(runTask(std::move(cancelled), {.autoAdvance = false, .clock = &clock}), CancellationError);
}

TEST_F(TimeTest, DebouncerRunsTheLastActionAfterQuiet)
{
    Debouncer debouncer(300ms, clock);
    std::vector<int> ran;
    debouncer.schedule([&] { ran.push_back(1); });
    runUntilIdle(clock);
    clock.advance(200ms);
    debouncer.schedule([&] { ran.push_back(2); });
    runUntilIdle(clock);
    clock.advance(200ms);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(debouncer.isPending());
    clock.advance(100ms);
    EXPECT_EQ(ran, std::vector<int>{2});
    runUntilIdle(clock);
    EXPECT_FALSE(debouncer.isPending());

    debouncer.schedule([&] { ran.push_back(3); });
    runUntilIdle(clock);
    debouncer.cancel();
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(TimeTest, CoalescerMergesRequestsAndRerunsOnceAfterARun)
{
    int runs = 0;
    OneShot<bool> gate;
    Coalescer coalescer(
        mainExecutor(),
        [&]() -> QCoro::Task<void> {
            ++runs;
            if (runs == 1)
                co_await gate.wait();
        },
        Duration::zero(), clock);
    coalescer.request();
    coalescer.request();
    runUntilIdle(clock);
    EXPECT_EQ(runs, 1) << "requests before the run join it";
    coalescer.request();
    coalescer.request();
    coalescer.request();
    gate.resolve(true);
    runTask(coalescer.waitIdle(), clock);
    EXPECT_EQ(runs, 2) << "requests during a run cause exactly one more";
    EXPECT_TRUE(coalescer.isIdle());
}

TEST_F(TimeTest, CoalescerDelayGathersRequests)
{
    int runs = 0;
    Coalescer coalescer(
        mainExecutor(),
        [&]() -> QCoro::Task<void> {
            ++runs;
            co_return;
        },
        100ms, clock);
    coalescer.request();
    runUntilIdle(clock);
    clock.advance(50ms);
    coalescer.request();
    clock.advance(50ms);
    runUntilIdle(clock);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(coalescer.isIdle());
}

namespace {

// How many times the thread has gone to sleep: each wake-up of an idle thread ends in one.
long voluntarySwitchesOf(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    }
    return -1;
}

} // namespace

// A long continuous sleep on the system clock lets its thread sleep through: the idle program's
// periodic checks (every 5 or 30 s) otherwise woke their threads once a second.
TEST(SystemClockTest, AContinuousSleepWakesItsThreadOnlyAtItsEnd)
{
    EventLoopThread worker(QStringLiteral("continuous sleeper"));
    OneShot<pid_t> thread;
    worker.executor().post([thread] { thread.resolve(pid_t(::syscall(SYS_gettid))); });
    const std::optional<pid_t> tid = thread.waitBlocking(5s);
    ASSERT_TRUE(tid.has_value());

    SystemClock& clock = SystemClock::instance();
    OneShot<Duration> slept;
    const long before = voluntarySwitchesOf(*tid);
    spawn(worker.executor(), [&clock, slept]() -> QCoro::Task<void> {
        const ContinuousInstant start = clock.continuousNow();
        co_await clock.sleepContinuous(4s);
        slept.resolve(clock.continuousNow() - start);
    });
    const std::optional<Duration> took = slept.waitBlocking(10s);
    const long after = voluntarySwitchesOf(*tid);
    ASSERT_TRUE(took.has_value());
    EXPECT_GE(*took, 4s);
    EXPECT_LT(*took, 5s);
    ASSERT_GE(before, 0);
    // Once as the job that starts the sleep ends, once after the sleep, and at most one wake the
    // thread does not choose (the thread sanitizer's run time and a loaded machine give one now
    // and then); sleeping in 1 s slices woke it five times.
    EXPECT_LE(after - before, 3);
}

TEST(SystemClockTest, AContinuousSleepEndsAtOnceWhenStopped)
{
    EventLoopThread worker(QStringLiteral("stopped sleeper"));
    std::stop_source stop;
    OneShot<bool> cancelled;
    spawn(worker.executor(), [stop, cancelled]() -> QCoro::Task<void> {
        try {
            co_await SystemClock::instance().sleepContinuous(1h, stop.get_token());
            cancelled.resolve(false);
        } catch (const CancellationError&) {
            cancelled.resolve(true);
        }
    });
    QThread::msleep(100);
    stop.request_stop();
    EXPECT_EQ(cancelled.waitBlocking(5s), std::optional<bool>(true));
}
