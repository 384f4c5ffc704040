#pragma once

// Application notices the test posts itself.

#include "Platform/Workspace/workspace_applications.h"

namespace Platform {

class FakeWorkspaceApplicationNotifications final : public WorkspaceApplicationNotifications
{
public:
    using WorkspaceApplicationNotifications::post;
};

} // namespace Platform
