#include "AccessibilityKit/ax_wait_store.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Kind = AXNotificationKind;
using Outcome = std::optional<AXObservedEvent>;

const AXObservedElementKey field{{QStringLiteral(":1.10"), QStringLiteral("/field")}};
const AXObservedElementKey otherField{{QStringLiteral(":1.10"), QStringLiteral("/other")}};

AXObservedEvent event(Kind kind)
{
    return {kind, 100, true, AXEmitterIdentity{100, field.element}};
}

class AXWaitStoreTest : public fdn::testing::FakeClockTest
{
protected:
    // A waiter that records its outcome when it resumes.
    struct Waiter
    {
        std::shared_ptr<std::optional<Outcome>> outcome = std::make_shared<std::optional<Outcome>>();
        fdn::TaskHandle<void> task;
        bool resumed() const { return outcome->has_value(); }
        Outcome value() const { return **outcome; }
    };
    Waiter wait(const std::shared_ptr<AXWaitTicket>& ticket, std::shared_ptr<std::vector<int>> order = {},
                int index = 0)
    {
        Waiter waiter;
        auto body = [ticket, outcome = waiter.outcome, order, index]() -> QCoro::Task<void> {
            Outcome value = co_await ticket->value();
            *outcome = value;
            if (order)
                order->push_back(index);
        };
        waiter.task = fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle(clock);
        return waiter;
    }

    AXWaitStore store;
};

TEST_F(AXWaitStoreTest, aResolvedTicketAnswersAtOnceAlsoWithNothing)
{
    const auto withEvent = store.addWait(field, {Kind::valueChanged});
    const auto withNothing = store.addWait(field, {Kind::selectedTextChanged});
    withEvent->resolve(event(Kind::valueChanged));
    withNothing->resolve(std::nullopt);
    EXPECT_TRUE(withNothing->hasResolved());
    EXPECT_EQ(fdn::testing::runTask(withEvent->value(), clock), event(Kind::valueChanged));
    EXPECT_EQ(fdn::testing::runTask(withNothing->value(), clock), std::nullopt);
}

TEST_F(AXWaitStoreTest, everyAwaiterGetsTheSameEventInTheOrderItBeganToWait)
{
    const auto ticket = store.addWait(field, {Kind::valueChanged});
    auto order = std::make_shared<std::vector<int>>();
    std::vector<Waiter> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(wait(ticket, order, i));
    EXPECT_TRUE(order->empty());
    store.deliver(event(Kind::valueChanged), field);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2}));
    for (const Waiter& waiter : waiters)
        EXPECT_EQ(waiter.value(), event(Kind::valueChanged));
    EXPECT_FALSE(store.hasWaits(field));
}

TEST_F(AXWaitStoreTest, anEventResolvesOnlyTheWaitsOfItsKindAndElement)
{
    const auto forValue = store.addWait(field, {Kind::valueChanged});
    const auto forSelection = store.addWait(field, {Kind::selectedTextChanged, Kind::uiElementDestroyed});
    const auto alsoForValue = store.addWait(field, {Kind::valueChanged});
    const auto elsewhere = store.addWait(otherField, {Kind::valueChanged});

    store.deliver(event(Kind::layoutChanged), field);
    EXPECT_FALSE(forValue->hasResolved());
    // No wait for this element: nothing happens.
    const AXObservedElementKey unwatched{{QStringLiteral(":1.10"), QStringLiteral("/unwatched")}};
    store.deliver(event(Kind::valueChanged), unwatched);
    EXPECT_FALSE(store.hasWaits(unwatched));

    store.deliver(event(Kind::valueChanged), field);
    EXPECT_EQ(fdn::testing::runTask(forValue->value(), clock), event(Kind::valueChanged));
    EXPECT_EQ(fdn::testing::runTask(alsoForValue->value(), clock), event(Kind::valueChanged));
    EXPECT_FALSE(forSelection->hasResolved());
    EXPECT_FALSE(elsewhere->hasResolved());
    EXPECT_TRUE(store.hasWaits(field));

    store.deliver(event(Kind::uiElementDestroyed), field);
    EXPECT_EQ(fdn::testing::runTask(forSelection->value(), clock), event(Kind::uiElementDestroyed));
    EXPECT_FALSE(store.hasWaits(field));
    EXPECT_TRUE(store.hasWaits(otherField));
}

TEST_F(AXWaitStoreTest, cancellingEndsAPendingWaitWithNothingAndASatisfiedOneNotAtAll)
{
    const auto satisfied = store.addWait(field, {Kind::valueChanged});
    const auto pending = store.addWait(field, {Kind::selectedTextChanged});
    store.deliver(event(Kind::valueChanged), field);
    store.cancelWait(satisfied->id(), field);
    EXPECT_EQ(fdn::testing::runTask(satisfied->value(), clock), event(Kind::valueChanged));
    // The wrong element: still pending.
    store.cancelWait(pending->id(), otherField);
    EXPECT_FALSE(pending->hasResolved());
    const Waiter waiter = wait(pending);
    store.cancelWait(pending->id(), field);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(waiter.resumed());
    EXPECT_EQ(waiter.value(), std::nullopt);
    EXPECT_FALSE(store.hasWaits(field));
}

TEST_F(AXWaitStoreTest, theFirstResolutionWins)
{
    const auto ticket = store.addWait(field, {Kind::valueChanged});
    ticket->resolve(std::nullopt);
    ticket->resolve(event(Kind::valueChanged));
    EXPECT_EQ(fdn::testing::runTask(ticket->value(), clock), std::nullopt);
    // The holder's own resolution leaves the wait pending; the event that ends it is ignored.
    EXPECT_TRUE(store.hasWaits(field));
    store.deliver(event(Kind::valueChanged), field);
    EXPECT_FALSE(store.hasWaits(field));
    EXPECT_EQ(fdn::testing::runTask(ticket->value(), clock), std::nullopt);
}

TEST_F(AXWaitStoreTest, aTicketKeepsItsFirstExpiryAndResolvingCancelsIt)
{
    auto sleeper = [this](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(1h, token); };
    const auto ticket = store.addWait(field, {Kind::valueChanged});
    const fdn::TaskHandle<void> first = fdn::spawn(fdn::mainExecutor(), sleeper);
    const fdn::TaskHandle<void> second = fdn::spawn(fdn::mainExecutor(), sleeper);
    ticket->setExpiry(first);
    ticket->setExpiry(second);
    EXPECT_FALSE(first.isCancelled());
    EXPECT_TRUE(second.isCancelled());
    store.deliver(event(Kind::valueChanged), field);
    EXPECT_TRUE(first.isCancelled());

    const fdn::TaskHandle<void> late = fdn::spawn(fdn::mainExecutor(), sleeper);
    ticket->setExpiry(late);
    EXPECT_TRUE(late.isCancelled());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(AXWaitStoreTest, anExpiryOnTheClockTimesTheWaitOut)
{
    const auto ticket = store.addWait(field, {Kind::valueChanged});
    auto expire = [this, id = ticket->id()](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleep(200ms, token);
        store.cancelWait(id, field);
    };
    ticket->setExpiry(fdn::spawn(fdn::mainExecutor(), std::move(expire)));
    const Waiter waiter = wait(ticket);
    clock.advance(199ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(waiter.resumed());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(waiter.resumed());
    EXPECT_EQ(waiter.value(), std::nullopt);
    EXPECT_FALSE(store.hasWaits(field));
    // Too late: the outcome stays.
    store.deliver(event(Kind::valueChanged), field);
    EXPECT_EQ(fdn::testing::runTask(ticket->value(), clock), std::nullopt);
}

TEST_F(AXWaitStoreTest, cancelAllEndsEveryWaitWithNothing)
{
    const auto first = store.addWait(field, {Kind::valueChanged});
    const auto second = store.addWait(otherField, {Kind::selectedTextChanged});
    const Waiter waiter = wait(first);
    store.cancelAll();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(waiter.resumed());
    EXPECT_EQ(waiter.value(), std::nullopt);
    EXPECT_TRUE(second->hasResolved());
    EXPECT_FALSE(store.hasWaits(field));
    EXPECT_FALSE(store.hasWaits(otherField));
    // The store works on afterwards.
    const auto later = store.addWait(field, {Kind::valueChanged});
    store.deliver(event(Kind::valueChanged), field);
    EXPECT_EQ(fdn::testing::runTask(later->value(), clock), event(Kind::valueChanged));
}

TEST_F(AXWaitStoreTest, cancellingTheAwaitingTaskDoesNotEndTheWait)
{
    const auto ticket = store.addWait(field, {Kind::valueChanged});
    const Waiter waiter = wait(ticket);
    waiter.task.cancel();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(waiter.resumed());
    store.deliver(event(Kind::valueChanged), field);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(waiter.resumed());
    EXPECT_EQ(waiter.value(), event(Kind::valueChanged));
}

} // namespace
} // namespace AccessibilityKit
