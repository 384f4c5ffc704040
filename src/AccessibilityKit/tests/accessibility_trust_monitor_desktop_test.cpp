#include "AccessibilityKit/accessibility_fresh_trust_check.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/child_process_launcher.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::setAccessibilityEnabled;

QCoro::Task<std::optional<bool>> nextValue(fdn::AsyncStream<bool>& stream)
{
    const std::optional<bool> value = co_await stream.next();
    co_return value;
}

// The application's monitor over the headless desktop's accessibility bus: switching IsEnabled
// reaches its stream through the change signal, the debounced recheck and the capability check.
TEST(AccessibilityTrustMonitorDesktop, aChangeOfIsEnabledReachesTheStream)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    ASSERT_TRUE(setAccessibilityEnabled(true));
    auto status = std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>();
    auto monitor = makeSystemAccessibilityTrustMonitor(
        std::make_shared<Platform::Accessibility::AtspiAccessibilityBus>(), status,
        std::make_shared<Platform::Accessibility::QtChildProcessLauncher>(),
        std::make_shared<AccessibilityTrustState>());
    // The watcher's first answer is in before the monitor reads it.
    EXPECT_TRUE(monitor->accessGranted());
    fdn::AsyncStream<bool> updates = monitor->trustUpdates();
    const fdn::testing::Guard guard{.realTime = 10s, .autoAdvance = false};
    ASSERT_EQ(fdn::testing::runTask(nextValue(updates), guard), true);
    EXPECT_TRUE(status->isEnabled());

    ASSERT_TRUE(setAccessibilityEnabled(false));
    EXPECT_EQ(fdn::testing::runTask(nextValue(updates), guard), false);
    EXPECT_FALSE(monitor->state()->isGranted());

    ASSERT_TRUE(setAccessibilityEnabled(true));
    EXPECT_EQ(fdn::testing::runTask(nextValue(updates), guard), true);
    EXPECT_TRUE(monitor->accessGranted());
}

// Both halves of the fresh verdict: the application started in its probe mode answers the
// flag as it is now.
TEST(AccessibilityFreshTrustCheckDesktop, theApplicationsProbeModeGivesTheVerdict)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    auto launcher = std::make_shared<Platform::Accessibility::QtChildProcessLauncher>();
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        ASSERT_TRUE(setAccessibilityEnabled(enabled));
        const std::optional<bool> verdict = fdn::testing::runTask(
            AccessibilityFreshTrustCheck::verdict(launcher, QStringLiteral(VORELA_EXECUTABLE), 3s,
                                                  fdn::SystemClock::instance(), TrustLog::channel()),
            {.realTime = 10s, .autoAdvance = false});
        EXPECT_EQ(verdict, enabled);
    }
}

} // namespace
} // namespace AccessibilityKit
