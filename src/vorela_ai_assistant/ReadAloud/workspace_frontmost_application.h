// The frontmost application on this desktop: the application of the active window, named by its
// application id, with its window class as the name the user sees.
#pragma once

#include "ReadAloud/content_selector_service.h"

#include "Platform/Workspace/workspace_system_reader.h"

#include "Foundation/value.h"

#include <functional>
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

    // Calls `handler` on the watching thread each time the reader says the active window may
    // have changed, until the subscription ends; frontmostApplication() already answers the new
    // one then.
    [[nodiscard]] fdn::Subscription observeChanges(std::function<void()> handler);

private:
    struct Tick
    {
    };
    std::shared_ptr<Platform::WorkspaceSystemReader> m_reader;
    std::shared_ptr<fdn::Subject<Tick>> m_changes = std::make_shared<fdn::Subject<Tick>>();
};

} // namespace vorela::readaloud
