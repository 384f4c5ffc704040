// The frontmost application on this desktop: the application of the active window, named by its
// application id, with its window class as the name the user sees.
#pragma once

#include "ReadAloud/content_selector_service.h"

#include "Platform/Workspace/workspace_system_reader.h"

#include <memory>

namespace vorela::readaloud {

// Main thread: the reader is used on the thread that watches the active window.
class WorkspaceFrontmostApplicationProvider final : public FrontmostApplicationProviding
{
public:
    // Starts watching the active window through `reader` on the calling thread.
    explicit WorkspaceFrontmostApplicationProvider(std::shared_ptr<Platform::WorkspaceSystemReader> reader);

    // Nothing without an active window or when it names no process.
    std::optional<FrontmostApplication> frontmostApplication() override;

private:
    std::shared_ptr<Platform::WorkspaceSystemReader> m_reader;
};

} // namespace vorela::readaloud
