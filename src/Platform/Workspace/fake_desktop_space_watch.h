#pragma once

// A desktop space the test sets up itself: the answers it gives and the changes it announces.
// Main thread.

#include "Platform/Workspace/desktop_space_watch.h"

namespace Platform {

class FakeDesktopSpaceWatch final : public DesktopSpaceWatch
{
public:
    bool fullScreenActive = false;
    std::optional<bool> dockAutohidesAnswer;
    // The points over one of our own windows.
    QList<QRect> ownWindowAreas;
    // The processes that have a managed window to activate.
    QList<qint32> activatable;
    QList<qint32> activated;
    std::optional<qint32> followed;

    bool isFullScreenActive(const QRect&) const override { return fullScreenActive; }
    std::optional<bool> dockAutohides(const QList<QRect>&) const override { return dockAutohidesAnswer; }
    bool isPointOverOwnWindow(const QPoint& point) const override
    {
        for (const QRect& area : ownWindowAreas) {
            if (area.contains(point))
                return true;
        }
        return false;
    }
    bool activateWindowOf(qint32 pid) override
    {
        if (!activatable.contains(pid))
            return false;
        activated.append(pid);
        return true;
    }
    void followTopLevelOf(std::optional<qint32> pid) override { followed = pid; }

    // Announces a change as the window system would.
    void announce(DesktopSpaceChange change) { post(change); }
};

} // namespace Platform
