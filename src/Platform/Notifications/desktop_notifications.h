#pragma once

// A message to the user in the desktop's notification area: for what they must know even with
// no window of ours open. Whether and how long it shows is the desktop's business.

#include <QString>

namespace Platform {

struct DesktopNotification
{
    QString summary;
    QString body;
};

class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;
    // On the main thread; never waits for the desktop. The body is plain text.
    virtual void show(const DesktopNotification& notification) = 0;
};

} // namespace Platform
