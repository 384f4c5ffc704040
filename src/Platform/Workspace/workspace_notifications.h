#pragma once

// The desktop's notices about the machine and the application: system sleep and wake, screens
// going dark and coming back, and the application gaining or losing the user's focus. Handlers
// run on the main thread.

#include "Foundation/value.h"

#include <array>
#include <functional>
#include <memory>

namespace Platform {

enum class WorkspaceNotification {
    willSleep,
    didWake,
    screensDidSleep,
    screensDidWake,
    applicationDidBecomeActive,
    applicationDidResignActive,
};

class WorkspaceNotifications
{
public:
    virtual ~WorkspaceNotifications() = default;

    // Calls `handler` for every notice of that kind until the subscription ends.
    [[nodiscard]] fdn::Subscription observe(WorkspaceNotification notification, std::function<void()> handler)
    {
        return subject(notification).subscribe([handler = std::move(handler)](const Tick&) { handler(); });
    }

protected:
    // Delivers one notice to its observers, on the calling thread.
    void post(WorkspaceNotification notification) { subject(notification).send(Tick{}); }

private:
    struct Tick
    {
    };
    fdn::Subject<Tick>& subject(WorkspaceNotification notification)
    {
        return m_subjects[static_cast<std::size_t>(notification)];
    }

    std::array<fdn::Subject<Tick>, 6> m_subjects;
};

// This desktop's notices: logind's PrepareForSleep on the system bus, the screen saver's
// ActiveChanged on the session bus, and the Qt application's state. Made on the main thread on
// first use; lives for the process.
std::shared_ptr<WorkspaceNotifications> systemWorkspaceNotifications();

} // namespace Platform
