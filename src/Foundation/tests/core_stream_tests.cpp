#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fdn;
using fdn::testing::drain;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

struct BufferingCase
{
    const char* name;
    Buffering buffering;
    std::vector<YieldResult> results;
    std::vector<int> delivered;
};

class StreamBuffering : public ::testing::TestWithParam<BufferingCase>
{
protected:
    fdn::FakeClock clock;
};

} // namespace

TEST_P(StreamBuffering, AppliesThePolicyToWaitingValues)
{
    const auto& c = GetParam();
    auto [stream, cont] = makeStream<int>(c.buffering);
    std::vector<YieldResult> results;
    for (int i = 1; i <= 4; ++i)
        results.push_back(cont.yield(i));
    cont.finish();
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(runTask(drain(stream), clock), c.delivered) << "buffered values drain after finish";
}

INSTANTIATE_TEST_SUITE_P(
    Policies, StreamBuffering,
    ::testing::Values(
        BufferingCase{"unbounded",
                      Buffering::unbounded(),
                      {YieldResult::Enqueued, YieldResult::Enqueued, YieldResult::Enqueued, YieldResult::Enqueued},
                      {1, 2, 3, 4}},
        BufferingCase{"newest2",
                      Buffering::newest(2),
                      {YieldResult::Enqueued, YieldResult::Enqueued, YieldResult::Dropped, YieldResult::Dropped},
                      {3, 4}},
        BufferingCase{"oldest2",
                      Buffering::oldest(2),
                      {YieldResult::Enqueued, YieldResult::Enqueued, YieldResult::Dropped, YieldResult::Dropped},
                      {1, 2}},
        BufferingCase{"newest0",
                      Buffering::newest(0),
                      {YieldResult::Dropped, YieldResult::Dropped, YieldResult::Dropped, YieldResult::Dropped},
                      {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Stream, AWaitingConsumerGetsTheValueEvenWithNoBuffer)
{
    fdn::FakeClock clock;
    auto [stream, cont] = makeStream<int>(Buffering::newest(0));
    auto reader = [](AsyncStream<int>& s) -> QCoro::Task<std::optional<int>> { co_return co_await s.next(); };
    auto task = reader(stream);
    EXPECT_EQ(cont.yield(5), YieldResult::Enqueued);
    EXPECT_EQ(runTask(std::move(task), clock), 5);
}

TEST(Stream, YieldAfterFinishIsTerminatedAndTerminationRunsOnce)
{
    fdn::FakeClock clock;
    auto [stream, cont] = makeStream<int>();
    std::vector<Termination> calls;
    cont.onTermination([&](Termination t) { calls.push_back(t); });
    cont.yield(1);
    cont.finish();
    cont.finish();
    EXPECT_EQ(cont.yield(2), YieldResult::Terminated);
    stream.cancel();
    EXPECT_EQ(calls, std::vector<Termination>{Termination::Finished});
    EXPECT_EQ(runTask(drain(stream), clock), std::vector<int>{}) << "cancelling drops what was buffered";
}

TEST(Stream, DestroyingTheStreamCancelsIt)
{
    std::vector<Termination> calls;
    StreamContinuation<int> cont;
    {
        auto pair = makeStream<int>();
        cont = pair.continuation;
        cont.onTermination([&](Termination t) { calls.push_back(t); });
    }
    EXPECT_EQ(calls, std::vector<Termination>{Termination::Cancelled});
    EXPECT_EQ(cont.yield(1), YieldResult::Terminated);
}

TEST(Stream, HandlerSetAfterTheEndIsCalledAtOnce)
{
    auto [stream, cont] = makeStream<int>();
    cont.finish();
    int calls = 0;
    cont.onTermination([&](Termination t) {
        EXPECT_EQ(t, Termination::Finished);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
}

TEST(Stream, CancelledTokenEndsAWaitingNext)
{
    fdn::FakeClock clock;
    auto [stream, cont] = makeStream<int>();
    int terminations = 0;
    cont.onTermination([&](Termination t) {
        EXPECT_EQ(t, Termination::Cancelled);
        ++terminations;
    });
    std::stop_source stop;
    auto reader = [](AsyncStream<int>& s, std::stop_token t) -> QCoro::Task<std::optional<int>> {
        co_return co_await s.next(t);
    };
    auto task = reader(stream, stop.get_token());
    runUntilIdle(clock);
    stop.request_stop();
    EXPECT_EQ(runTask(std::move(task), clock), std::nullopt);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(cont.yield(1), YieldResult::Terminated);
}

TEST(Stream, DroppingTheLastContinuationFinishes)
{
    fdn::FakeClock clock;
    auto pair = makeStream<int>();
    auto stream = std::move(pair.stream);
    {
        auto copy = pair.continuation;
        copy.yield(1);
        pair.continuation = StreamContinuation<int>();
    }
    EXPECT_EQ(runTask(drain(stream), clock), std::vector<int>{1});
}

TEST(Stream, ProducerOnAnotherThreadDeliversInOrder)
{
    fdn::FakeClock clock;
    auto [stream, cont] = makeStream<int>();
    EventLoopThread producer(QStringLiteral("producer"));
    producer.executor().post([cont = cont] {
        for (int i = 0; i < 1000; ++i)
            cont.yield(i);
        cont.finish();
    });
    cont = StreamContinuation<int>();
    auto values = runTask(drain(stream), clock);
    ASSERT_EQ(values.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(values[i], i);
}

TEST(Broadcaster, FansOutAndGivesEachSubscriberItsFirstValue)
{
    fdn::FakeClock clock;
    Broadcaster<int> hub;
    auto a = hub.subscribe(0);
    hub.send(1);
    auto b = hub.subscribe(10);
    hub.send(2);
    EXPECT_EQ(hub.subscriberCount(), 2u);
    b.cancel();
    EXPECT_EQ(hub.subscriberCount(), 1u);
    hub.finish();
    EXPECT_EQ(runTask(drain(a), clock), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runTask(drain(b), clock), std::vector<int>{});
    auto late = hub.subscribe(3);
    EXPECT_EQ(runTask(drain(late), clock), std::vector<int>{3}) << "a finished hub gives finished streams";
}

namespace {

struct ThrowingDrain
{
    std::vector<int> values;
    std::string error; // empty: the stream ended normally
};

QCoro::Task<ThrowingDrain> drainThrowing(AsyncThrowingStream<int>& stream)
{
    ThrowingDrain out;
    try {
        while (auto v = co_await stream.next())
            out.values.push_back(*v);
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    co_return out;
}

} // namespace

TEST(ThrowingStream, ValuesComeFirstThenTheErrorEvenWhenTheBufferDrops)
{
    fdn::FakeClock clock;
    for (const Buffering buffering : {Buffering::unbounded(), Buffering::newest(2), Buffering::oldest(2)}) {
        auto [stream, cont] = makeThrowingStream<int>(buffering);
        cont.yield(1);
        cont.yield(2);
        cont.finish(std::make_exception_ptr(std::runtime_error("broken")));
        EXPECT_EQ(cont.yield(3), YieldResult::Terminated);
        const ThrowingDrain got = runTask(drainThrowing(stream), clock);
        EXPECT_EQ(got.values, (std::vector<int>{1, 2}));
        EXPECT_EQ(got.error, "broken");
    }
}

TEST(ThrowingStream, AWaitingConsumerGetsTheErrorAndANormalEndThrowsNothing)
{
    fdn::FakeClock clock;
    auto [failing, failingEnd] = makeThrowingStream<int>(Buffering::newest(0));
    auto task = drainThrowing(failing);
    runUntilIdle(clock);
    failingEnd.finish(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(runTask(std::move(task), clock).error, "late");

    auto [plain, plainEnd] = makeThrowingStream<int>();
    plainEnd.yield(7);
    plainEnd.finish(nullptr);
    const ThrowingDrain got = runTask(drainThrowing(plain), clock);
    EXPECT_EQ(got.values, std::vector<int>{7});
    EXPECT_TRUE(got.error.empty());
}
