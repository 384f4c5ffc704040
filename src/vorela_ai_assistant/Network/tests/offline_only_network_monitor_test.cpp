#include "Network/offline_only_network_monitor.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using fdn::testing::runTask;

using fdn::testing::drain;

TEST(OfflineOnlyNetworkMonitorTest, AnswersOfflineAtOnceWithoutStarting)
{
    OfflineOnlyNetworkMonitor monitor;
    // No clock moves and nothing was started: nothing here may wait.
    fdn::testing::Guard guard;
    guard.autoAdvance = false;
    EXPECT_FALSE(runTask(monitor.isConnected(), guard));
    EXPECT_FALSE(runTask(monitor.isConnectedNow(), guard));
    EXPECT_EQ(runTask(monitor.currentNetworkStatus(), guard), NetworkStatus::offline);
    EXPECT_EQ(runTask(monitor.networkSnapshot(), guard), NetworkSnapshot{});
    EXPECT_FALSE(runTask(monitor.takeCaptivePortalEvent(), guard).has_value());
}

TEST(OfflineOnlyNetworkMonitorTest, EveryStreamEndsAfterItsOneValue)
{
    OfflineOnlyNetworkMonitor monitor;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runTask(drain(monitor.connectivityUpdates())), std::vector<bool>{false});
        EXPECT_EQ(runTask(drain(monitor.networkStatusUpdates())), std::vector<NetworkStatus>{NetworkStatus::offline});
    }
}

} // namespace
} // namespace vorela::speech
