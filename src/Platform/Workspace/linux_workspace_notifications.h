#pragma once

// The Linux source of workspace notices (see workspace_notifications.h).

#include "Platform/Workspace/workspace_notifications.h"

#include <QGuiApplication>
#include <QObject>

namespace Platform {

class LinuxWorkspaceNotifications final : public QObject, public WorkspaceNotifications
{
    Q_OBJECT

public:
    // Main thread. Without a bus or a GUI application the matching notices never come.
    LinuxWorkspaceNotifications();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);

private:
    void applicationStateChanged(Qt::ApplicationState state);

    bool m_active = false;
};

} // namespace Platform
