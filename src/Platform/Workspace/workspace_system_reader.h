#pragma once

// What the window system and the process table say about the active application, behind one
// small interface so the watcher can be tested without an X server; and how an application id is
// told from those facts.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

struct ActiveWindowFacts
{
    std::optional<qint32> processId; // _NET_WM_PID
    QString gtkApplicationId; // _GTK_APPLICATION_ID; empty when absent
    // WM_CLASS: its class part, else its instance part; on Wayland the accessible application's name.
    QString windowClass;
    QString windowInstance{}; // WM_CLASS: its instance part
    bool operator==(const ActiveWindowFacts&) const = default;
};

// Used on one thread only, the one that called watchActiveWindow.
class WorkspaceSystemReader
{
public:
    virtual ~WorkspaceSystemReader() = default;

    // Starts watching on the calling thread, which runs an event loop: `changed` is called there
    // whenever the active window may have changed. False when there is no window system.
    virtual bool watchActiveWindow(std::function<void()> changed) = 0;
    // The active window's facts; nothing when no window is active.
    virtual std::optional<ActiveWindowFacts> activeWindow() = 0;
    // The process's control groups as /proc/PID/cgroup lists them; empty when unreadable.
    virtual QByteArray processControlGroups(qint32 pid) = 0;
};

// The session's: the accessibility bus on Wayland, the X11 root window elsewhere.
std::shared_ptr<WorkspaceSystemReader> makeSessionWorkspaceSystemReader();

// The id in the systemd unit the desktop started the application in (app-<id>-<n>.scope,
// app-<launcher>-<id>-<n>.scope, app-<launcher>-<id>@<n>.service), from the text of
// /proc/PID/cgroup.
std::optional<QString> applicationIdFromControlGroups(const QByteArray& controlGroups);

// The application's id: its GTK application id, else its systemd unit's, else its window class.
std::optional<QString> applicationIdOf(const ActiveWindowFacts& window, const QByteArray& controlGroups);

} // namespace Platform
