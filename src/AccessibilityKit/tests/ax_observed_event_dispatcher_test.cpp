#include "AccessibilityKit/ax_observed_event_dispatcher.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Kind = AXNotificationKind;
using Events = std::vector<AXObservedEvent>;

AXObservedEvent event(Kind kind, qint32 pid)
{
    return {kind, pid, true, AXEmitterIdentity{pid, {QStringLiteral(":1.10"), QStringLiteral("/field")}}};
}

class AXObservedEventDispatcherTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    fdn::AsyncStream<AXObservedEvent> subscribe(std::optional<qint32> pid)
    {
        auto [stream, continuation] = fdn::makeStream<AXObservedEvent>();
        dispatcher.addSubscription(continuation, pid);
        return std::move(stream);
    }

    // Everything the stream holds until it ends (it must end).
    Events drain(fdn::AsyncStream<AXObservedEvent>& stream)
    {
        return fdn::testing::runTask(fdn::testing::drain(stream), clock);
    }

    AXObservedEventDispatcher dispatcher;
};

TEST_F(AXObservedEventDispatcherTest, streamsForAllApplicationsSeeEverythingOthersOnlyTheirOwn)
{
    dispatcher.deliver(event(Kind::valueChanged, 100));
    auto all = subscribe(std::nullopt);
    auto editor = subscribe(100);
    auto browser = subscribe(200);
    dispatcher.deliver(event(Kind::valueChanged, 100));
    dispatcher.deliver(event(Kind::layoutChanged, 200));
    dispatcher.deliver(event(Kind::selectedTextChanged, 100));
    dispatcher.finishAll();
    EXPECT_EQ(drain(all),
              (Events{event(Kind::valueChanged, 100), event(Kind::layoutChanged, 200),
                      event(Kind::selectedTextChanged, 100)}));
    EXPECT_EQ(drain(editor), (Events{event(Kind::valueChanged, 100), event(Kind::selectedTextChanged, 100)}));
    EXPECT_EQ(drain(browser), Events{event(Kind::layoutChanged, 200)});
}

TEST_F(AXObservedEventDispatcherTest, finishingOneApplicationLeavesTheOtherStreamsRunning)
{
    auto all = subscribe(std::nullopt);
    auto editor = subscribe(100);
    auto browser = subscribe(200);
    dispatcher.deliver(event(Kind::valueChanged, 100));
    dispatcher.finishSubscriptions(100);
    EXPECT_EQ(dispatcher.subscriptionCount(), 2);
    dispatcher.deliver(event(Kind::valueChanged, 100));
    dispatcher.deliver(event(Kind::windowMoved, 200));
    // Ended after what it had been given.
    EXPECT_EQ(drain(editor), Events{event(Kind::valueChanged, 100)});
    dispatcher.finishAll();
    EXPECT_EQ(drain(all),
              (Events{event(Kind::valueChanged, 100), event(Kind::valueChanged, 100), event(Kind::windowMoved, 200)}));
    EXPECT_EQ(drain(browser), Events{event(Kind::windowMoved, 200)});
}

TEST_F(AXObservedEventDispatcherTest, subscriptionsAfterFinishAllWork)
{
    auto before = subscribe(std::nullopt);
    dispatcher.finishAll();
    EXPECT_EQ(dispatcher.subscriptionCount(), 0);
    EXPECT_TRUE(drain(before).empty());
    auto after = subscribe(std::nullopt);
    dispatcher.deliver(event(Kind::uiElementDestroyed, 300));
    dispatcher.finishAll();
    EXPECT_EQ(drain(after), Events{event(Kind::uiElementDestroyed, 300)});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dispatcher.subscriptionCount(), 0);
}

TEST_F(AXObservedEventDispatcherTest, aCancelledConsumerIsForgottenOnTheMainThread)
{
    auto kept = subscribe(100);
    auto seen = std::make_shared<Events>();
    auto consume = [seen, stream = subscribe(100)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await stream.next(token))
            seen->push_back(*value);
    };
    fdn::TaskHandle<void> consumer = fdn::spawn(fdn::mainExecutor(), std::move(consume));
    fdn::testing::runUntilIdle(clock);
    dispatcher.deliver(event(Kind::valueChanged, 100));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*seen, Events{event(Kind::valueChanged, 100)});

    consumer.cancel();
    // Before the removal has run: the ended stream drops what it is given.
    dispatcher.deliver(event(Kind::selectedTextChanged, 100));
    EXPECT_EQ(dispatcher.subscriptionCount(), 2);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dispatcher.subscriptionCount(), 1);
    EXPECT_TRUE(consumer.isFinished());
    EXPECT_EQ(*seen, Events{event(Kind::valueChanged, 100)});
    dispatcher.finishAll();
    EXPECT_EQ(drain(kept), (Events{event(Kind::valueChanged, 100), event(Kind::selectedTextChanged, 100)}));
}

TEST_F(AXObservedEventDispatcherTest, aStreamEndingAfterItsDispatcherChangesNothing)
{
    std::optional<fdn::AsyncStream<AXObservedEvent>> stream;
    {
        AXObservedEventDispatcher shortLived;
        auto [s, continuation] = fdn::makeStream<AXObservedEvent>();
        shortLived.addSubscription(continuation, std::nullopt);
        shortLived.deliver(event(Kind::valueChanged, 100));
        stream = std::move(s);
    }
    EXPECT_EQ(drain(*stream), Events{event(Kind::valueChanged, 100)});
    stream.reset();
    fdn::testing::runUntilIdle(clock);
}

} // namespace
} // namespace AccessibilityKit
