#include "Platform/Workspace/linux_workspace_notifications.h"

#include <QMetaObject>

#include <gtest/gtest.h>

namespace {

using Platform::WorkspaceNotification;

// The bus signals' arguments become the notices (the buses themselves are not needed: the slots
// are called as the signals would call them).
TEST(LinuxWorkspaceNotificationsTest, SleepAndScreenSaverSignalsBecomeNotices)
{
    Platform::LinuxWorkspaceNotifications notifications;
    std::vector<WorkspaceNotification> seen;
    std::vector<fdn::Subscription> subscriptions;
    for (const auto notification : {WorkspaceNotification::willSleep, WorkspaceNotification::didWake,
                                    WorkspaceNotification::screensDidSleep, WorkspaceNotification::screensDidWake})
        subscriptions.push_back(
            notifications.observe(notification, [&seen, notification] { seen.push_back(notification); }));

    QMetaObject::invokeMethod(&notifications, "prepareForSleep", Q_ARG(bool, true));
    QMetaObject::invokeMethod(&notifications, "prepareForSleep", Q_ARG(bool, false));
    QMetaObject::invokeMethod(&notifications, "screenSaverActiveChanged", Q_ARG(bool, true));
    QMetaObject::invokeMethod(&notifications, "screenSaverActiveChanged", Q_ARG(bool, false));

    EXPECT_EQ(seen,
              (std::vector<WorkspaceNotification>{WorkspaceNotification::willSleep, WorkspaceNotification::didWake,
                                                  WorkspaceNotification::screensDidSleep,
                                                  WorkspaceNotification::screensDidWake}));
    subscriptions.clear();
    QMetaObject::invokeMethod(&notifications, "prepareForSleep", Q_ARG(bool, true));
    EXPECT_EQ(seen.size(), 4u);
}

} // namespace
