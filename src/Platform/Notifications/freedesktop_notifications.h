#pragma once

// org.freedesktop.Notifications on the session bus. Without a notification service on the bus
// the message is only logged as not shown; the line on the application's own window remains.

#include "Platform/Notifications/desktop_notifications.h"

namespace Platform {

class FreedesktopNotifications final : public DesktopNotifications
{
public:
    explicit FreedesktopNotifications(QString applicationName);
    void show(const DesktopNotification& notification) override;

private:
    QString m_applicationName;
};

} // namespace Platform
