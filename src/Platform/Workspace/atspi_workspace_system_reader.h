#pragma once

// The active window on a Wayland session, where no client may read another's windows: the
// application whose frame the accessibility bus last announced active (window:activate), its
// process from the bus daemon, its name (given as the window class) from its accessible root. No
// GTK application id is known there; the process's control groups tell the application apart.

#include "Platform/Workspace/workspace_system_reader.h"

#include <memory>

namespace Platform {

class AtspiWorkspaceSystemReader final : public WorkspaceSystemReader
{
public:
    AtspiWorkspaceSystemReader();
    ~AtspiWorkspaceSystemReader() override;

    // False when no accessibility bus answers.
    bool watchActiveWindow(std::function<void()> changed) override;
    // Nothing while no application announced its activation or has an ACTIVE frame on the bus
    // (asked at most once a second then), once the active frame was deactivated with none after it,
    // and once the application in front left the bus with no ACTIVE frame after it.
    std::optional<ActiveWindowFacts> activeWindow() override;
    QByteArray processControlGroups(qint32 pid) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
