#pragma once

// The frontmost application as the desktop's workspace notices tell it, readable from any
// thread (the engine asks on its poll threads; the notices arrive on the main thread).

#include "oracle_core/element_access.h"

#include "Foundation/value.h"
#include "Platform/Workspace/workspace_applications.h"

#include <memory>
#include <mutex>

namespace oracle_core {

class WorkspaceFrontmost : public std::enable_shared_from_this<WorkspaceFrontmost>
{
public:
    // Main thread: starts following `notices`; forgets an application once it quits.
    static std::shared_ptr<WorkspaceFrontmost> follow(Platform::WorkspaceApplicationNotifications& notices);

    std::optional<FrontmostApplication> current() const;
    // What ElementAccess takes.
    ElementAccess::Frontmost reader();

private:
    void activated(const std::optional<Platform::RunningApplication>& application);
    void terminated(const std::optional<Platform::RunningApplication>& application);

    mutable std::mutex m_mutex;
    std::optional<FrontmostApplication> m_current;
    fdn::Subscription m_activations;
    fdn::Subscription m_terminations;
};

} // namespace oracle_core
