#include "Analytics/app_state_monitor.h"
#include "log_capture.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

class AppStateMonitorTest : public ::testing::Test
{
protected:
    // Counts one subscriber's activations.
    fdn::TaskHandle<void> count(fdn::AsyncStream<AppActivation> stream, int& counter, bool& ended)
    {
        auto body = [stream = std::move(stream), &counter, &ended](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto activation = co_await stream.next(token))
                ++counter;
            ended = true;
        };
        auto task = fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle();
        return task;
    }

    fdn::NotificationCenter center;
    std::shared_ptr<testing::LogCapture> log = std::make_shared<testing::LogCapture>();
    std::shared_ptr<AppStateMonitor> monitor = std::make_shared<AppStateMonitor>(
        center, fdn::Logger(QStringLiteral("com.vorela.ai-assistant.AppStateMonitor"), log));
};

TEST_F(AppStateMonitorTest, ActivationsReachEverySubscriberOnceStarted)
{
    int first = 0, second = 0;
    bool firstEnded = false, secondEnded = false;
    auto a = count(monitor->activations(), first, firstEnded);
    auto b = count(monitor->activations(), second, secondEnded);

    center.post(AppStateMonitor::applicationDidBecomeActiveNotification);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(first, 0) << "not started yet";

    monitor->start();
    center.post(AppStateMonitor::applicationDidBecomeActiveNotification);
    fdn::testing::runUntilIdle();
    center.post(AppStateMonitor::windowDidBecomeMainNotification);
    fdn::testing::runUntilIdle();
    center.post(QStringLiteral("somethingElse"));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);

    // A subscriber that leaves is served no more.
    b.cancel();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(monitor->subscriberCount(), 1u);
    center.post(AppStateMonitor::applicationDidBecomeActiveNotification);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);

    // Released: the streams end.
    monitor.reset();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(firstEnded);
}

TEST_F(AppStateMonitorTest, StartsOnce)
{
    int activations = 0;
    bool ended = false;
    auto task = count(monitor->activations(), activations, ended);
    monitor->start();
    monitor->start();
    EXPECT_EQ(log->count(QStringLiteral("AppStateMonitor started")), 1);
    center.post(AppStateMonitor::applicationDidBecomeActiveNotification);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(activations, 1) << "one observation, not two";
    task.cancel();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
