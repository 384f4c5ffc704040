#include "Composition/network_registrations.h"

#include "Network/network_monitoring.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(NetworkRegistrations, OneSharedMonitorMadeIdle)
{
    fdn::ServiceContainer container;
    const auto monitor = container.resolve(networkMonitorKey);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(container.resolve(networkMonitorKey), monitor);
    // Not started: no status yet, so "connected" without waiting, and an empty snapshot.
    EXPECT_TRUE(fdn::testing::runTask(monitor->isConnectedNow()));
    EXPECT_EQ(fdn::testing::runTask(monitor->networkSnapshot()), speech::NetworkSnapshot{});
}

} // namespace
} // namespace vorela
