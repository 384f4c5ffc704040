#include "Foundation/executor.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"
#include "Foundation/value.h"

#include <QObject>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace fdn;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

using fdn::testing::take;

} // namespace

TEST(CurrentValue, SetSkipsEqualValuesAndStreamsStartWithTheCurrentOne)
{
    fdn::FakeClock clock;
    CurrentValue<int> value(1);
    auto stream = value.stream();
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    EXPECT_TRUE(value.update([](int& v) { v += 1; }));
    EXPECT_FALSE(value.update([](int&) {}));
    EXPECT_EQ(value.get(), 3);
    EXPECT_EQ(runTask(take(stream, 3), clock), (std::vector<int>{1, 2, 3}));
}

TEST(CurrentValue, StreamsSeeAnOrderedSuffixUnderConcurrentSets)
{
    fdn::FakeClock clock;
    CurrentValue<int> value(0);
    constexpr int kLast = 5000;
    std::thread writer([&] {
        for (int i = 1; i <= kLast; ++i)
            value.set(i);
    });
    std::vector<AsyncStream<int>> streams;
    for (int i = 0; i < 50; ++i)
        streams.push_back(value.stream());
    writer.join();
    for (auto& s : streams) {
        std::vector<int> seen;
        auto reader = [&]() -> QCoro::Task<void> {
            value.finish();
            while (auto v = co_await s.next())
                seen.push_back(*v);
        };
        runTask(reader(), clock);
        ASSERT_FALSE(seen.empty());
        // Current value first, then every later value exactly once, in order.
        for (std::size_t k = 1; k < seen.size(); ++k)
            ASSERT_EQ(seen[k], seen[k - 1] + 1);
        EXPECT_EQ(seen.back(), kLast);
    }
}

TEST(CurrentValue, SubscribeIsSynchronousAndEndsWithTheSubscription)
{
    CurrentValue<int> value(1);
    std::vector<int> seen;
    {
        auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
        value.set(2);
        EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    }
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Subject, ValuesSentWithoutListenersAreLost)
{
    fdn::FakeClock clock;
    Subject<int> subject;
    subject.send(1);
    std::vector<int> seen;
    auto sub = subject.subscribe([&](const int& v) { seen.push_back(v); });
    auto stream = subject.stream();
    subject.send(2);
    sub.cancel();
    subject.send(3);
    subject.finish();
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(runTask(take(stream, 5), clock), (std::vector<int>{2, 3}));
}

TEST(Sink, DeliversQueuedOnTheContextsThreadAndEndsWithIt)
{
    fdn::FakeClock clock;
    CurrentValueSubject<int> subject(1);
    auto context = std::make_unique<QObject>();
    std::vector<int> seen;
    auto sub = subject.sink(context.get(), [&](const int& v) {
        EXPECT_TRUE(mainExecutor().isCurrent());
        seen.push_back(v);
    });
    EXPECT_TRUE(seen.empty()) << "always queued";
    std::thread([&] { subject.send(2); }).join();
    runUntilIdle(clock);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    subject.send(3);
    context.reset(); // the queued 3 dies with the context
    subject.send(4);
    runUntilIdle(clock);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(subject.value(), 4);
}

TEST(Sink, CancellingTheSubscriptionDropsQueuedDeliveries)
{
    fdn::FakeClock clock;
    Subject<int> subject;
    QObject context;
    std::vector<int> seen;
    auto sub = subject.sink(&context, [&](const int& v) { seen.push_back(v); });
    subject.send(1);
    sub.cancel();
    runUntilIdle(clock);
    EXPECT_TRUE(seen.empty());
}
