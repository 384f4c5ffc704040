// A sleep on the system clock whose thread's loop ends for good is ended there, cancelled, and its
// frame freed: the timer it waits on dies with that loop.
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <tuple>

using namespace fdn;
using namespace std::chrono_literals;

namespace {

enum class SleepKind { timer, continuous };
enum class SleeperOn { thread, strand };
// How the loop ends: with the sleeper still asleep, or with its owner's stop already asked for
// and its resume still queued behind the loop's end.
enum class LoopEnd { whileAsleep, withTheStopQueued };

struct Probe
{
    std::atomic<int> framesAlive{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> endedOnItsExecutor{false};
};

class Alive
{
public:
    explicit Alive(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~Alive() { --m_count; }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;

private:
    std::atomic<int>& m_count;
};

QCoro::Task<void> sleepAnHour(SleepKind kind, std::shared_ptr<Probe> probe, Executor* executor, std::stop_token stop)
{
    const Alive alive(probe->framesAlive);
    try {
        if (kind == SleepKind::timer)
            co_await SystemClock::instance().sleep(1h, stop);
        else
            co_await SystemClock::instance().sleepContinuous(1h, stop);
    } catch (const CancellationError&) {
        probe->endedOnItsExecutor = executor->isCurrent();
        probe->cancelled = true;
    }
}

TaskHandle<void> startSleeper(Executor& executor, SleepKind kind, const std::shared_ptr<Probe>& probe,
                              std::stop_token stop)
{
    auto body = [kind, probe, executor = &executor, stop] { return sleepAnHour(kind, probe, executor, stop); };
    return spawn(executor, std::move(body));
}

class SleepEndTest : public ::testing::TestWithParam<std::tuple<SleepKind, SleeperOn, LoopEnd>>
{
};

TEST_P(SleepEndTest, ASleepOutlivesNeitherItsThreadsLoopNorItsFrame)
{
    const auto [kind, on, end] = GetParam();
    auto thread = std::make_unique<EventLoopThread>(QStringLiteral("sleepers"));
    std::shared_ptr<Executor> executor = thread->sharedExecutor();
    if (on == SleeperOn::strand)
        executor = Executor::strandOver(executor, QStringLiteral("sleepers' strand"));
    auto probe = std::make_shared<Probe>();
    std::stop_source owner;
    const TaskHandle<void> task = startSleeper(*executor, kind, probe, owner.get_token());
    if (end == LoopEnd::withTheStopQueued) {
        // The loop is told to end, more jobs come than one turn runs, and then the owner goes: the
        // sleeper's resume waits behind jobs the ended loop never reaches.
        thread->executor().post([owner] {
            QThread::currentThread()->quit();
            for (int i = 0; i < 2000; ++i)
                Executor::current()->post([] {});
            owner.request_stop();
        });
    }
    thread.reset();
    // Nothing of the ended wait holds its executor.
    const std::weak_ptr<Executor> held = executor;
    executor.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(probe->framesAlive.load(), 0);
    EXPECT_TRUE(probe->cancelled.load());
    EXPECT_TRUE(probe->endedOnItsExecutor.load());
    EXPECT_TRUE(task.isFinished());
}

std::string caseName(const ::testing::TestParamInfo<SleepEndTest::ParamType>& tested)
{
    const auto [kind, on, end] = tested.param;
    return std::string(kind == SleepKind::timer ? "Timer" : "Continuous")
        + (on == SleeperOn::thread ? "OnItsThread" : "OnAStrand")
        + (end == LoopEnd::whileAsleep ? "WhileAsleep" : "WithTheStopQueued");
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepEndTest,
                         ::testing::Combine(::testing::Values(SleepKind::timer, SleepKind::continuous),
                                            ::testing::Values(SleeperOn::thread, SleeperOn::strand),
                                            ::testing::Values(LoopEnd::whileAsleep, LoopEnd::withTheStopQueued)),
                         caseName);

// A thread that ends when idle is not idle while something sleeps on its timers.
TEST(SleepEnd, AThreadThatEndsWhenIdleWaitsForItsSleepers)
{
    EventLoopThread thread(QStringLiteral("idle sleeper"), EventLoopThread::Start::onFirstJob);
    endThreadWhenIdle(thread.executor(), 20ms);
    OneShot<bool> woke;
    auto body = [woke]() -> QCoro::Task<void> {
        co_await SystemClock::instance().sleep(300ms);
        woke.resolve(true);
    };
    spawn(thread.executor(), std::move(body));
    EXPECT_EQ(woke.waitBlocking(20s), std::optional<bool>(true));
}

std::shared_ptr<Probe>* mainProbe = nullptr;

// In a process of its own, whose application object goes before its main returns.
TEST(SleepEndDeathTest, ASleepOnTheMainThreadEndsWithTheApplication)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            mainProbe = new std::shared_ptr<Probe>(std::make_shared<Probe>());
            startSleeper(mainExecutor(), SleepKind::timer, *mainProbe, {});
            fdn::testing::runUntilIdle();
            QCoreApplication::instance()->~QCoreApplication();
            const Probe& probe = **mainProbe;
            std::fprintf(stderr, "frames alive %d, cancelled %d, on its executor %d\n", probe.framesAlive.load(),
                         int(probe.cancelled.load()), int(probe.endedOnItsExecutor.load()));
            std::_Exit(probe.framesAlive == 0 && probe.cancelled && probe.endedOnItsExecutor ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
