#include "AccessibilityKit/accessibility_trust.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

#include <thread>

namespace AccessibilityKit {
namespace {

using testing::take;

TEST(TrustChangeDispatcher, deliversTheInitialValueFirstThenEveryPublishedOne)
{
    fdn::FakeClock clock;
    TrustChangeDispatcher dispatcher;
    fdn::AsyncStream<bool> first = dispatcher.subscribe(true);
    dispatcher.publish(false);
    fdn::AsyncStream<bool> second = dispatcher.subscribe(false);
    dispatcher.publish(true);
    EXPECT_EQ(fdn::testing::runTask(take(first, 3), clock), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(fdn::testing::runTask(take(second, 2), clock), (std::vector<bool>{false, true}));
}

TEST(TrustChangeDispatcher, forgetsAStreamItsConsumerDropped)
{
    fdn::FakeClock clock;
    TrustChangeDispatcher dispatcher;
    fdn::AsyncStream<bool> kept = dispatcher.subscribe(true);
    {
        fdn::AsyncStream<bool> dropped = dispatcher.subscribe(true);
    }
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dispatcher.subscriberCount(), 1);
    dispatcher.publish(false);
    EXPECT_EQ(fdn::testing::runTask(take(kept, 2), clock), (std::vector<bool>{true, false}));
}

TEST(TrustChangeDispatcher, finishAllEndsEveryStreamAndLaterSubscriptionsStillWork)
{
    fdn::FakeClock clock;
    TrustChangeDispatcher dispatcher;
    fdn::AsyncStream<bool> stream = dispatcher.subscribe(true);
    dispatcher.finishAll();
    dispatcher.publish(false);
    EXPECT_EQ(fdn::testing::runTask(take(stream, 3), clock), (std::vector<bool>{true}));
    EXPECT_EQ(dispatcher.subscriberCount(), 0);
    fdn::AsyncStream<bool> later = dispatcher.subscribe(false);
    dispatcher.publish(true);
    EXPECT_EQ(fdn::testing::runTask(take(later, 2), clock), (std::vector<bool>{false, true}));
}

TEST(TrustChangeDispatcher, aStreamEndingAfterItsDispatcherChangesNothing)
{
    fdn::FakeClock clock;
    std::optional<fdn::AsyncStream<bool>> stream;
    {
        TrustChangeDispatcher dispatcher;
        stream = dispatcher.subscribe(true);
    }
    // The stream outlives its dispatcher with what it holds; its end then finds no table.
    EXPECT_EQ(fdn::testing::runTask(take(*stream, 1), clock), (std::vector<bool>{true}));
    stream.reset();
    EXPECT_GE(fdn::testing::runUntilIdle(clock), 1u);
}

TEST(AccessibilityTrustState, isSeenByEveryThread)
{
    AccessibilityTrustState state;
    EXPECT_FALSE(state.isGranted());
    state.setGranted(true);
    bool seen = false;
    std::thread reader([&] { seen = state.isGranted(); });
    reader.join();
    EXPECT_TRUE(seen);
    state.setGranted(false);
    std::thread again([&] { seen = state.isGranted(); });
    again.join();
    EXPECT_FALSE(seen);
}

TEST(AccessibilityTrustProbe, readsTheCapabilityFromTheBus)
{
    fdn::FakeClock clock;
    Platform::Accessibility::FakeAccessibilityBus bus(fdn::mainExecutor(), clock);
    const std::pair<std::optional<bool>, AccessibilityCapabilityReading> cases[] = {
        {true, AccessibilityCapabilityReading::granted},
        {false, AccessibilityCapabilityReading::revoked},
        {std::nullopt, AccessibilityCapabilityReading::unknown},
    };
    for (const auto& [enabled, reading] : cases) {
        bus.setEnabled(enabled);
        EXPECT_EQ(fdn::testing::runTask(AccessibilityTrustProbe::readCapability(bus), clock), reading);
    }
    // Reading never asks applications to expose themselves; only the prompt does.
    EXPECT_EQ(bus.requestTrustCount(), 0);
    bus.setEnabled(false);
    EXPECT_TRUE(fdn::testing::runTask(AccessibilityTrustProbe::prompt(bus), clock));
    EXPECT_EQ(bus.requestTrustCount(), 1);
}

} // namespace
} // namespace AccessibilityKit
