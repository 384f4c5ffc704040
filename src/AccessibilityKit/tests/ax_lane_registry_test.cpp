#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using testing::taskValue;
using namespace std::chrono_literals;
using fdn::Duration;

using Log = std::shared_ptr<QStringList>;

QCoro::Task<int> loggedWork(Log log, QString name, Duration takes, int result, fdn::Clock& clock)
{
    log->append(name + QStringLiteral(" start"));
    co_await clock.sleep(takes);
    log->append(name + QStringLiteral(" end"));
    co_return result;
}

AXLaneRegistry::Work<int> work(Log log, const QString& name, Duration takes, int result, fdn::Clock& clock)
{
    return [log, name, takes, result, &clock]() { return loggedWork(log, name, takes, result, clock); };
}

AXCallTarget::Placement lane(const char* application)
{
    return AXCallTarget::Lane{QString::fromLatin1(application)};
}

class AXLaneRegistryTest : public fdn::testing::FakeClockTest
{
protected:
    using Call = fdn::TaskHandle<std::optional<int>>;

    Call run(AXCallTarget::Placement placement, Duration timeout, AXLaneRegistry::Work<int> job)
    {
        auto body = [this, placement, timeout, job]() { return lanes.run<int>(placement, timeout, job); };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    }
    Call runMutating(AXCallTarget::Placement placement, Duration timeout, AXLaneRegistry::Work<int> job)
    {
        auto body = [this, placement, timeout, job]() { return lanes.runMutating<int>(placement, timeout, job); };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    }
    std::optional<int> resultOf(const Call& call)
    {
        EXPECT_TRUE(call.isFinished());
        return fdn::testing::runTask(taskValue(call), clock);
    }
    void advance(Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    Log log = std::make_shared<QStringList>();
};

TEST_F(AXLaneRegistryTest, runsOneApplicationsJobsInOrderAndOtherApplicationsBesideThem)
{
    const Call a1 = run(lane("a"), 1s, work(log, QStringLiteral("a1"), 100ms, 1, clock));
    const Call a2 = run(lane("a"), 1s, work(log, QStringLiteral("a2"), 10ms, 2, clock));
    const Call b1 = run(lane("b"), 1s, work(log, QStringLiteral("b1"), 10ms, 3, clock));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(lanes.laneState(QStringLiteral("a"))->inFlight, 2);

    advance(10ms);
    EXPECT_EQ(resultOf(b1), 3);
    EXPECT_FALSE(a1.isFinished());
    advance(90ms);
    advance(10ms);
    EXPECT_EQ(resultOf(a1), 1);
    EXPECT_EQ(resultOf(a2), 2);
    const QStringList expected = {QStringLiteral("a1 start"), QStringLiteral("b1 start"), QStringLiteral("b1 end"),
                                  QStringLiteral("a1 end"),   QStringLiteral("a2 start"), QStringLiteral("a2 end")};
    EXPECT_EQ(*log, expected);
    // Idle lanes stay until released.
    EXPECT_EQ(lanes.laneState(QStringLiteral("a"))->inFlight, 0);
}

TEST_F(AXLaneRegistryTest, aHungApplicationCostsEachCallerItsTimeOutAndOthersNothing)
{
    const Call hung = run(lane("a"), 100ms, work(log, QStringLiteral("hung"), 10s, 1, clock));
    const Call queued = run(lane("a"), 150ms, work(log, QStringLiteral("queued"), 1ms, 2, clock));
    const Call mutating = runMutating(lane("a"), 150ms, work(log, QStringLiteral("mutating"), 1ms, 3, clock));
    const Call other = run(lane("b"), 100ms, work(log, QStringLiteral("other"), 1ms, 4, clock));
    fdn::testing::runUntilIdle(clock);
    advance(1ms);
    EXPECT_EQ(resultOf(other), 4);

    advance(99ms);
    EXPECT_EQ(resultOf(hung), std::nullopt);
    EXPECT_FALSE(queued.isFinished());
    advance(50ms);
    EXPECT_EQ(resultOf(queued), std::nullopt);
    EXPECT_EQ(resultOf(mutating), std::nullopt);

    // When the hung call ends, the plain read still runs (its result dropped); the write does not.
    advance(10s);
    advance(1ms);
    EXPECT_TRUE(log->contains(QStringLiteral("queued end")));
    EXPECT_FALSE(log->contains(QStringLiteral("mutating start")));
    EXPECT_EQ(lanes.laneState(QStringLiteral("a"))->inFlight, 0);
}

TEST_F(AXLaneRegistryTest, aStartedMutationDeliversItsResultPastTheDeadline)
{
    const Call call = runMutating(lane("a"), 100ms, work(log, QStringLiteral("write"), 200ms, 7, clock));
    fdn::testing::runUntilIdle(clock);
    advance(100ms);
    EXPECT_FALSE(call.isFinished());
    advance(100ms);
    EXPECT_EQ(resultOf(call), 7);
}

TEST_F(AXLaneRegistryTest, aZeroTimeOutAnswersNothingAndTheReadStillRuns)
{
    const Call call = run(lane("a"), 0ms, work(log, QStringLiteral("read"), 0ms, 1, clock));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(resultOf(call), std::nullopt);
    EXPECT_TRUE(log->contains(QStringLiteral("read end")));
}

QCoro::Task<int> throwingWork(fdn::Clock& clock)
{
    co_await clock.sleep(1ms);
    throw std::runtime_error("malformed");
}

TEST_F(AXLaneRegistryTest, workThatThrowsAnswersNothingAndFreesItsLane)
{
    const AXLaneRegistry::Work<int> throwing = [this] { return throwingWork(clock); };
    const Call failed = runMutating(lane("a"), 1s, throwing);
    const Call next = run(lane("a"), 1s, work(log, QStringLiteral("next"), 1ms, 2, clock));
    fdn::testing::runUntilIdle(clock);
    advance(1ms);
    advance(1ms);
    EXPECT_EQ(resultOf(failed), std::nullopt);
    EXPECT_EQ(resultOf(next), 2);
    EXPECT_EQ(lanes.laneState(QStringLiteral("a"))->inFlight, 0);
}

TEST_F(AXLaneRegistryTest, runsMainThreadPlacementsOnTheMainExecutor)
{
    auto onMain = [this]() -> QCoro::Task<int> {
        log->append(fdn::mainExecutor().isCurrent() ? QStringLiteral("main") : QStringLiteral("elsewhere"));
        co_return 5;
    };
    const Call call = run(AXCallTarget::MainThread{}, 1s, onMain);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(resultOf(call), 5);
    EXPECT_EQ(*log, QStringList{QStringLiteral("main")});
}

TEST_F(AXLaneRegistryTest, releasesALaneOnceItsLastJobLeaves)
{
    const QString a = QStringLiteral("a");
    run(lane("a"), 1s, work(log, QStringLiteral("1"), 10ms, 1, clock));
    run(lane("a"), 1s, work(log, QStringLiteral("2"), 10ms, 2, clock));
    fdn::testing::runUntilIdle(clock);
    lanes.release(a);
    EXPECT_TRUE(lanes.laneState(a)->isReleaseRequested);
    advance(10ms);
    EXPECT_EQ(lanes.laneState(a)->inFlight, 1);
    advance(10ms);
    EXPECT_EQ(lanes.laneState(a), std::nullopt);

    // Releasing an idle lane drops it at once; a release of no lane changes nothing.
    run(lane("a"), 1s, work(log, QStringLiteral("3"), 0ms, 3, clock));
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(lanes.laneState(a));
    lanes.release(a);
    EXPECT_EQ(lanes.laneState(a), std::nullopt);
    lanes.release(QStringLiteral("nobody"));

    // A job entered after a release request cancels it.
    run(lane("a"), 1s, work(log, QStringLiteral("4"), 10ms, 4, clock));
    fdn::testing::runUntilIdle(clock);
    lanes.release(a);
    run(lane("a"), 1s, work(log, QStringLiteral("5"), 10ms, 5, clock));
    fdn::testing::runUntilIdle(clock);
    advance(10ms);
    advance(10ms);
    ASSERT_TRUE(lanes.laneState(a));
    EXPECT_EQ(lanes.laneState(a)->inFlight, 0);
    EXPECT_FALSE(lanes.laneState(a)->isReleaseRequested);
}

TEST_F(AXLaneRegistryTest, aJobOutlivesItsRegistry)
{
    auto registry = std::make_unique<AXLaneRegistry>(fdn::mainExecutor(), fdn::mainExecutor(), clock);
    AXLaneRegistry::Work<int> job = work(log, QStringLiteral("late"), 10ms, 9, clock);
    auto body = [&registry, job]() { return registry->run<int>(lane("a"), 1s, job); };
    const Call call = fdn::spawn(fdn::mainExecutor(), std::move(body));
    fdn::testing::runUntilIdle(clock);
    registry.reset();
    advance(10ms);
    EXPECT_EQ(resultOf(call), 9);
}

// A write entered on a lane whose thread is already running (its previous job just ended) can
// start there before its caller is awaiting the answer: such a write has still been asked for,
// and its caller gets its answer, not a time-out.
TEST(AXLaneRegistryThreads, aWriteThatStartsBeforeItsCallerAwaitsStillAnswersIt)
{
    fdn::FakeClock clock;
    fdn::EventLoopThread laneThread{QStringLiteral("ax-lane")};
    AXLaneRegistry lanes{laneThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    const AXLaneRegistry::Work<int> write = []() -> QCoro::Task<int> { co_return 1; };
    for (int i = 0; i < 2000; ++i) {
        const std::optional<int> answer = fdn::testing::runTask(lanes.runMutating<int>(lane("a"), 1s, write), clock);
        ASSERT_EQ(answer, 1) << "write " << i;
    }
}

TEST(AXLaneRegistryTimeouts, clampsTimeOutsToAMillionSeconds)
{
    EXPECT_EQ(AXLaneRegistry::clampedTimeout(std::chrono::seconds(2'000'000)), std::chrono::seconds(1'000'000));
    EXPECT_EQ(AXLaneRegistry::clampedTimeout(-5ms), Duration::zero());
    EXPECT_EQ(AXLaneRegistry::clampedTimeout(250ms), Duration(250ms));
}

QCoro::Task<std::optional<int>> awaitGate(std::shared_ptr<AXResultGate<int>> gate)
{
    co_return co_await gate->value();
}

TEST(AXResultGate, handsOverTheFirstSettlementOnce)
{
    fdn::FakeClock clock;
    auto settledEarly = std::make_shared<AXResultGate<int>>();
    EXPECT_FALSE(settledEarly->isSettled());
    settledEarly->settle(1);
    settledEarly->settle(2);
    EXPECT_TRUE(settledEarly->isSettled());
    EXPECT_EQ(fdn::testing::runTask(awaitGate(settledEarly), clock), 1);
    // A second wait on a used gate answers nothing at once.
    EXPECT_EQ(fdn::testing::runTask(awaitGate(settledEarly), clock), std::nullopt);

    auto expired = std::make_shared<AXResultGate<int>>();
    expired->expire();
    expired->settle(3);
    EXPECT_EQ(fdn::testing::runTask(awaitGate(expired), clock), std::nullopt);
}

// A job that claimed its gate is answered by its own result, whether its caller awaited before
// the job started or only after, and a deadline passing meanwhile changes nothing; once the
// deadline came first, the job may not start.
TEST(AXResultGate, aClaimingJobAnswersItsCallerPastTheDeadline)
{
    fdn::FakeClock clock;
    auto beforeAwaiting = std::make_shared<AXResultGate<int>>();
    EXPECT_TRUE(beforeAwaiting->claim());
    beforeAwaiting->expire();
    EXPECT_FALSE(beforeAwaiting->isSettled());
    beforeAwaiting->settle(4);
    EXPECT_EQ(fdn::testing::runTask(awaitGate(beforeAwaiting), clock), 4);

    auto whileAwaited = std::make_shared<AXResultGate<int>>();
    auto handle = fdn::spawn(fdn::mainExecutor(), [whileAwaited]() { return awaitGate(whileAwaited); });
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(whileAwaited->claim());
    whileAwaited->expire();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(handle.isFinished());
    whileAwaited->settle(5);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(handle.isFinished());
    EXPECT_EQ(fdn::testing::runTask(taskValue(handle), clock), 5);

    auto expiredIdle = std::make_shared<AXResultGate<int>>();
    expiredIdle->expire();
    EXPECT_FALSE(expiredIdle->claim());
    auto expiredAwaited = std::make_shared<AXResultGate<int>>();
    auto gaveUp = fdn::spawn(fdn::mainExecutor(), [expiredAwaited]() { return awaitGate(expiredAwaited); });
    fdn::testing::runUntilIdle(clock);
    expiredAwaited->expire();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(expiredAwaited->claim());
    ASSERT_TRUE(gaveUp.isFinished());
    EXPECT_EQ(fdn::testing::runTask(taskValue(gaveUp), clock), std::nullopt);
}

} // namespace
} // namespace AccessibilityKit
