#pragma once

// A message to the user in the desktop's notification area: for what they must know even with
// no window of ours open. Whether and how long it shows is the desktop's business.

#include <QString>

#include <functional>
#include <vector>

namespace Platform {

// A button of the notification; its deed runs on the main thread when the user clicks it.
struct DesktopNotificationAction
{
    QString label;
    std::function<void()> run;
};

struct DesktopNotification
{
    QString summary;
    QString body;
    // Shown only by a desktop that shows buttons; the notice goes without them elsewhere.
    std::vector<DesktopNotificationAction> actions = {};
};

class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;
    // On the main thread; never waits for the desktop. The body is plain text.
    virtual void show(const DesktopNotification& notification) = 0;
};

} // namespace Platform
