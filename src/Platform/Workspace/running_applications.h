#pragma once

// Which applications run under a given application id, and the name their desktop entry gives
// them in the user's language. Any thread; each query opens its own window-system connection.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Platform {

// One process with a client window, as the window system and the process table tell it.
struct RunningApplicationEntry
{
    qint32 processIdentifier = 0;
    QString applicationId;
    // WM_CLASS: its class part, else its instance part; empty when the window has none.
    QString windowClass{};
    bool operator==(const RunningApplicationEntry&) const = default;
};

class RunningApplicationsReader
{
public:
    virtual ~RunningApplicationsReader() = default;

    // The processes whose application id is `applicationId`, one entry each, in the window
    // manager's client-list order (oldest window first); empty without a window system.
    virtual std::vector<RunningApplicationEntry> runningApplications(const QString& applicationId) = 0;
    // The display name of "<applicationId>.desktop" in the languages LANGUAGE and the locale
    // name; none when no such entry is installed.
    virtual std::optional<QString> desktopEntryName(const QString& applicationId) = 0;
};

// The X11 client list (_NET_CLIENT_LIST, _NET_WM_PID, _GTK_APPLICATION_ID, WM_CLASS and
// /proc/PID/cgroup, as applicationIdOf tells ids) and GIO's desktop entries.
std::shared_ptr<RunningApplicationsReader> systemRunningApplicationsReader();

} // namespace Platform
