#include "AccessibilityKit/ax_tree_session_events.h"

#include "AccessibilityKit/tests/ax_test_support.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Change = AXTreeSessionChange;
using Reason = AXTreeSessionDiscardReason;

AXTreeSessionEvent event(Change change)
{
    return AXTreeSessionEvent{QUuid::createUuid(), 42, change, false, std::nullopt};
}

fdn::AsyncStream<AXTreeSessionEvent> subscribe(AXTreeSessionDispatcher& dispatcher)
{
    auto [stream, continuation] = fdn::makeStream<AXTreeSessionEvent>();
    dispatcher.subscribe(continuation);
    return std::move(stream);
}

std::vector<AXTreeSessionEvent> drain(fdn::AsyncStream<AXTreeSessionEvent>& stream, int count)
{
    fdn::FakeClock clock;
    return fdn::testing::runTask(testing::take(stream, count), clock);
}

TEST(AXTreeSessionChangeTest, equalityFollowsCaseAndPayload)
{
    EXPECT_NE(Change::discarded(Reason::focusChanged), Change::discarded(Reason::focusLost));
    EXPECT_NE(Change::updated(AXNotificationKind::valueChanged), Change::updated(AXNotificationKind::layoutChanged));
    EXPECT_EQ(Change::primed(), Change::primed());
    EXPECT_NE(Change::primed(), Change::reconciled());
    EXPECT_EQ(rawValue(Reason::elementDestroyed), QStringLiteral("elementDestroyed"));
}

TEST(AXTreeSessionDispatcherTest, everySubscriberGetsEveryLaterEventInOrder)
{
    AXTreeSessionDispatcher dispatcher;
    dispatcher.emit(event(Change::primed()));
    auto first = subscribe(dispatcher);
    auto second = subscribe(dispatcher);
    const AXTreeSessionEvent a = event(Change::primed());
    const AXTreeSessionEvent b = event(Change::updated(AXNotificationKind::valueChanged));
    dispatcher.emit(a);
    dispatcher.emit(b);
    dispatcher.finishAll();
    const std::vector<AXTreeSessionEvent> expected{a, b};
    EXPECT_EQ(drain(first, 5), expected);
    EXPECT_EQ(drain(second, 5), expected);
    EXPECT_EQ(dispatcher.subscriberCount(), 0);
    dispatcher.finishAll();
}

TEST(AXTreeSessionDispatcherTest, anEndedSubscriberIsForgottenWithoutDisturbingOthers)
{
    fdn::FakeClock clock;
    AXTreeSessionDispatcher dispatcher;
    auto leaving = subscribe(dispatcher);
    auto staying = subscribe(dispatcher);
    leaving.cancel();
    // Its removal has not run yet: the event is dropped for it alone.
    const AXTreeSessionEvent a = event(Change::reconciled());
    dispatcher.emit(a);
    EXPECT_EQ(dispatcher.subscriberCount(), 2);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dispatcher.subscriberCount(), 1);
    dispatcher.finishAll();
    EXPECT_EQ(drain(staying, 5), std::vector<AXTreeSessionEvent>{a});
}

} // namespace
} // namespace AccessibilityKit
