#pragma once

// org.freedesktop.Notifications on the session bus. Without a notification service on the bus
// the message is only logged as not shown; the line on the application's own window remains.
// Buttons go only to a server that shows them ("actions"); a click the server reports on one of
// ours runs its deed, until the server says the notification closed.

#include "Platform/Notifications/desktop_notifications.h"

#include <QDBusConnection>

#include <memory>

namespace Platform {

class FreedesktopNotifications final : public DesktopNotifications
{
public:
    explicit FreedesktopNotifications(QString applicationName,
                                      QDBusConnection connection = QDBusConnection::sessionBus());
    void show(const DesktopNotification& notification) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Platform
