#pragma once

// Notices the test posts itself.

#include "Platform/Workspace/workspace_notifications.h"

namespace Platform {

class FakeWorkspaceNotifications final : public WorkspaceNotifications
{
public:
    using WorkspaceNotifications::post;
};

} // namespace Platform
