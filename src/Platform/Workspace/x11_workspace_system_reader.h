#pragma once

// The active window through its own X11 connection (EWMH's _NET_ACTIVE_WINDOW on the root window),
// and processes' control groups from /proc.

#include "Platform/Workspace/workspace_system_reader.h"

#include <memory>

namespace Platform {

class X11WorkspaceSystemReader final : public WorkspaceSystemReader
{
public:
    X11WorkspaceSystemReader();
    ~X11WorkspaceSystemReader() override;

    bool watchActiveWindow(std::function<void()> changed) override;
    std::optional<ActiveWindowFacts> activeWindow() override;
    QByteArray processControlGroups(qint32 pid) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
