#pragma once

// The desktop's notices about other applications: one became the active application, one quit.
// Handlers run on the main thread.

#include "Foundation/value.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// An application as the desktop knows it: its process and, when it can be told, its
// application id (the desktop-file id, such as org.gnome.TextEditor).
struct RunningApplication
{
    qint32 processIdentifier = 0;
    std::optional<QString> applicationId;
    bool operator==(const RunningApplication&) const = default;
};

enum class WorkspaceApplicationNotification {
    didActivateApplication,
    didTerminateApplication,
};

class WorkspaceApplicationNotifications
{
public:
    // A notice may come without an application: the active window belongs to no process we can
    // name (no window at all, or one without a process id).
    using Handler = std::function<void(const std::optional<RunningApplication>&)>;

    virtual ~WorkspaceApplicationNotifications() = default;

    // Calls `handler` for every notice of that kind until the subscription ends.
    [[nodiscard]] fdn::Subscription observe(WorkspaceApplicationNotification notification, Handler handler)
    {
        return subject(notification).subscribe(std::move(handler));
    }

protected:
    // Delivers one notice to its observers, on the calling thread.
    void post(WorkspaceApplicationNotification notification, const std::optional<RunningApplication>& application)
    {
        subject(notification).send(application);
    }

private:
    fdn::Subject<std::optional<RunningApplication>>& subject(WorkspaceApplicationNotification notification)
    {
        return m_subjects[static_cast<std::size_t>(notification)];
    }

    std::array<fdn::Subject<std::optional<RunningApplication>>, 2> m_subjects;
};

// This desktop's notices: activation from the X11 active window (_NET_ACTIVE_WINDOW and the
// window's _NET_WM_PID), termination when an application's connection to the accessibility bus
// goes away. Made on the main thread on first use; lives for the process.
std::shared_ptr<WorkspaceApplicationNotifications> systemWorkspaceApplicationNotifications();

} // namespace Platform
