#include "AccessibilityKit/ax_app_lifecycle_source.h"

#include "Foundation/testing/run.h"
#include "Platform/Workspace/fake_workspace_applications.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::RunningApplication;
using Platform::WorkspaceApplicationNotification;
using Platform::WorkspaceNotification;

constexpr auto handlerTime = 10ms;

QString describe(const AXApplicationLifecycleEvent& event)
{
    if (const auto* activated = std::get_if<AXApplicationActivated>(&event))
        return QStringLiteral("activated %1 %2")
            .arg(activated->pid)
            .arg(activated->bundleId.value_or(QStringLiteral("-")));
    if (const auto* terminated = std::get_if<AXApplicationTerminated>(&event))
        return QStringLiteral("terminated %1").arg(terminated->pid);
    return QStringLiteral("wake");
}

class AXWorkspaceLifecycleSourceTest : public fdn::testing::FakeClockTest
{
protected:
    // A handler that takes `handlerTime` of the fake clock over each event and logs its start
    // and end under `name`.
    AXApplicationLifecycleSource::Handler slowHandler(QString name)
    {
        return [this, name](AXApplicationLifecycleEvent event) -> QCoro::Task<void> {
            return handle(name, std::move(event));
        };
    }

    QCoro::Task<void> handle(QString name, AXApplicationLifecycleEvent event)
    {
        const QString text = name + QLatin1Char(' ') + describe(event);
        log.append(QStringLiteral("begin ") + text);
        co_await clock.sleep(handlerTime);
        log.append(QStringLiteral("end ") + text);
    }

    void activate(std::optional<RunningApplication> application)
    {
        applications->post(WorkspaceApplicationNotification::didActivateApplication, application);
    }
    void terminate(std::optional<RunningApplication> application)
    {
        applications->post(WorkspaceApplicationNotification::didTerminateApplication, application);
    }
    void wake() { workspace->post(WorkspaceNotification::didWake); }

    // Lets every handler call that can finish within `time` of the fake clock finish.
    void settle(fdn::Duration time = 1s)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(time);
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<Platform::FakeWorkspaceApplicationNotifications> applications =
        std::make_shared<Platform::FakeWorkspaceApplicationNotifications>();
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    AXWorkspaceLifecycleSource source{applications, workspace};
    QStringList log;
};

TEST_F(AXWorkspaceLifecycleSourceTest, eventsReachTheHandlerInArrivalOrderEachAfterThePreviousIsDone)
{
    source.start(slowHandler(QStringLiteral("h")));
    activate(RunningApplication{100, QStringLiteral("org.gnome.TextEditor")});
    terminate(RunningApplication{100, std::nullopt});
    wake();

    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(log, QStringList{QStringLiteral("begin h activated 100 org.gnome.TextEditor")});
    clock.advance(handlerTime);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("begin h activated 100 org.gnome.TextEditor"),
                           QStringLiteral("end h activated 100 org.gnome.TextEditor"),
                           QStringLiteral("begin h terminated 100")}));
    settle();
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("begin h activated 100 org.gnome.TextEditor"),
                           QStringLiteral("end h activated 100 org.gnome.TextEditor"),
                           QStringLiteral("begin h terminated 100"), QStringLiteral("end h terminated 100"),
                           QStringLiteral("begin h wake"), QStringLiteral("end h wake")}));
}

TEST_F(AXWorkspaceLifecycleSourceTest, noticesWithoutAnApplicationYieldNothingAndAMissingIdStaysAbsent)
{
    source.start(slowHandler(QStringLiteral("h")));
    activate(std::nullopt);
    terminate(std::nullopt);
    activate(RunningApplication{7, std::nullopt});
    workspace->post(WorkspaceNotification::willSleep);
    workspace->post(WorkspaceNotification::screensDidWake);
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("begin h activated 7 -"), QStringLiteral("end h activated 7 -")}));
}

TEST_F(AXWorkspaceLifecycleSourceTest, noticesBeforeStartAndAfterStopAreDropped)
{
    source.stop(); // never started: harmless
    activate(RunningApplication{1, std::nullopt});
    wake();
    source.start(slowHandler(QStringLiteral("h")));
    terminate(RunningApplication{2, std::nullopt});
    settle();
    source.stop();
    source.stop();
    activate(RunningApplication{3, std::nullopt});
    wake();
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("begin h terminated 2"), QStringLiteral("end h terminated 2")}));
}

TEST_F(AXWorkspaceLifecycleSourceTest, stopHandsOnNoEventStillWaiting)
{
    source.start(slowHandler(QStringLiteral("h")));
    activate(RunningApplication{1, std::nullopt});
    activate(RunningApplication{2, std::nullopt});
    wake();
    fdn::testing::runUntilIdle(clock);
    source.stop();
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("begin h activated 1 -"), QStringLiteral("end h activated 1 -")}))
        << "the event in hand is finished, the waiting ones are not handed on";
}

TEST_F(AXWorkspaceLifecycleSourceTest, aSecondStartReplacesTheFirst)
{
    source.start(slowHandler(QStringLiteral("first")));
    source.start(slowHandler(QStringLiteral("second")));
    activate(RunningApplication{5, QStringLiteral("firefox")});
    wake();
    settle();
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("begin second activated 5 firefox"),
                           QStringLiteral("end second activated 5 firefox"), QStringLiteral("begin second wake"),
                           QStringLiteral("end second wake")}))
        << "one registration per notice, and only the second handler";
}

TEST(AXApplicationLifecycleEvent, comparesCaseAndPayload)
{
    const QString id = QStringLiteral("org.gnome.Epiphany");
    EXPECT_EQ(AXApplicationLifecycleEvent(AXApplicationActivated{1, id}),
              AXApplicationLifecycleEvent(AXApplicationActivated{1, id}));
    EXPECT_NE(AXApplicationLifecycleEvent(AXApplicationActivated{1, id}),
              AXApplicationLifecycleEvent(AXApplicationActivated{1, std::nullopt}));
    EXPECT_EQ(AXApplicationLifecycleEvent(AXApplicationActivated{1, std::nullopt}),
              AXApplicationLifecycleEvent(AXApplicationActivated{1, std::nullopt}));
    EXPECT_NE(AXApplicationLifecycleEvent(AXApplicationActivated{1, std::nullopt}),
              AXApplicationLifecycleEvent(AXApplicationTerminated{1}));
    EXPECT_EQ(AXApplicationLifecycleEvent(AXSystemDidWake{}), AXApplicationLifecycleEvent(AXSystemDidWake{}));
    EXPECT_NE((AXFrontmostApplication{1, id}), (AXFrontmostApplication{2, id}));
}

} // namespace
} // namespace AccessibilityKit
