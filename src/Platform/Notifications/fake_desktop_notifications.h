#pragma once

#include "Platform/Notifications/desktop_notifications.h"

#include <QList>

namespace Platform {

class FakeDesktopNotifications final : public DesktopNotifications
{
public:
    void show(const DesktopNotification& notification) override { shown.append(notification); }

    QList<DesktopNotification> shown;
};

} // namespace Platform
