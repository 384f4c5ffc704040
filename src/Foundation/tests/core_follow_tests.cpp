#include "Foundation/follow.h"
#include "Foundation/testing/run.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace fdn;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

struct Owner
{
    std::vector<int> seen;
};

class QOwner : public QObject
{
public:
    std::vector<int> seen;
};

} // namespace

TEST(Follow, HandsEveryValueToTheOwnerUntilTheStreamEnds)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    auto [stream, cont] = makeStream<int>();
    cont.yield(1);
    cont.yield(2);
    cont.finish();
    auto handle = [](Owner& o, int v) { o.seen.push_back(v); };
    const FollowEnd end = runTask(forEachWhileAlive(std::weak_ptr<Owner>(owner), std::move(stream), {}, handle), clock);
    EXPECT_EQ(end, FollowEnd::Finished);
    EXPECT_EQ(owner->seen, (std::vector<int>{1, 2}));
}

TEST(Follow, AnOwnerGoneWhileWaitingDropsTheNextValueAndWasNotKeptAlive)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    auto [stream, cont] = makeStream<int>();
    int handled = 0;
    auto handle = [&handled](Owner&, int) { ++handled; };
    auto task = forEachWhileAlive(weak, std::move(stream), {}, handle);
    cont.yield(1);
    runUntilIdle(clock);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(owner.use_count(), 1) << "the follow holds the owner only while handling";
    owner.reset();
    EXPECT_EQ(cont.yield(2), YieldResult::Enqueued);
    EXPECT_EQ(runTask(std::move(task), clock), FollowEnd::OwnerGone);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(cont.isTerminated()) << "the stream is let go with the follow";
}

TEST(Follow, AnOwnerGoneBeforeTheFirstWaitEndsAtOnce)
{
    fdn::FakeClock clock;
    std::weak_ptr<Owner> weak;
    {
        auto owner = std::make_shared<Owner>();
        weak = owner;
    }
    auto [stream, cont] = makeStream<int>();
    int handled = 0;
    auto handle = [&handled](int) { ++handled; };
    EXPECT_EQ(runTask(forEachWhileAlive(weak, std::move(stream), {}, handle), clock), FollowEnd::OwnerGone);
    EXPECT_EQ(cont.yield(1), YieldResult::Terminated);
    EXPECT_EQ(handled, 0);
}

TEST(Follow, AQObjectOwnerEndsTheFollowWhenDeleted)
{
    fdn::FakeClock clock;
    auto* owner = new QOwner;
    auto [stream, cont] = makeStream<int>();
    auto handle = [](QOwner& o, int v) { o.seen.push_back(v); };
    auto task = forEachWhileAlive(QPointer<QOwner>(owner), std::move(stream), {}, handle);
    cont.yield(7);
    runUntilIdle(clock);
    EXPECT_EQ(owner->seen, (std::vector<int>{7}));
    delete owner;
    cont.yield(8);
    EXPECT_EQ(runTask(std::move(task), clock), FollowEnd::OwnerGone);
}

TEST(Follow, CancellationDropsTheValuesStillBuffered)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    auto [stream, cont] = makeStream<int>();
    std::stop_source stop;
    auto handle = [](Owner& o, int v) { o.seen.push_back(v); };
    auto task = forEachWhileAlive(std::weak_ptr<Owner>(owner), std::move(stream), stop.get_token(), handle);
    cont.yield(1);
    runUntilIdle(clock);
    cont.yield(2);
    cont.yield(3);
    stop.request_stop();
    EXPECT_EQ(runTask(std::move(task), clock), FollowEnd::Cancelled);
    EXPECT_EQ(owner->seen, (std::vector<int>{1}));
    EXPECT_EQ(cont.yield(4), YieldResult::Terminated);
}

TEST(Follow, TheStreamsErrorReachesTheCallerAfterTheValuesBeforeIt)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    auto [stream, cont] = makeThrowingStream<int>();
    cont.yield(1);
    cont.finish(std::make_exception_ptr(std::runtime_error("source failed")));
    auto handle = [](Owner& o, int v) { o.seen.push_back(v); };
    EXPECT_THROW(runTask(forEachWhileAlive(std::weak_ptr<Owner>(owner), std::move(stream), {}, handle), clock),
                 std::runtime_error);
    EXPECT_EQ(owner->seen, (std::vector<int>{1}));
}

TEST(Follow, AHandlersExceptionEndsTheFollow)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    auto [stream, cont] = makeStream<int>();
    cont.yield(1);
    cont.yield(2);
    int handled = 0;
    auto handle = [&handled](int) {
        ++handled;
        throw std::logic_error("handler failed");
    };
    EXPECT_THROW(runTask(forEachWhileAlive(std::weak_ptr<Owner>(owner), std::move(stream), {}, handle), clock),
                 std::logic_error);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(cont.yield(3), YieldResult::Terminated);
}

TEST(Follow, ASpawnedFollowEndsWhenItsTaskIsCancelled)
{
    fdn::FakeClock clock;
    auto owner = std::make_shared<Owner>();
    auto [stream, cont] = makeStream<int>();
    auto handle = [](Owner& o, int v) { o.seen.push_back(v); };
    TaskHandle<void> task = followWhileAlive(mainExecutor(), std::weak_ptr<Owner>(owner), std::move(stream), handle);
    cont.yield(1);
    runUntilIdle(clock);
    EXPECT_EQ(owner->seen, (std::vector<int>{1}));
    task.cancel();
    runUntilIdle(clock);
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(cont.yield(2), YieldResult::Terminated);
    EXPECT_EQ(owner->seen, (std::vector<int>{1}));
}
