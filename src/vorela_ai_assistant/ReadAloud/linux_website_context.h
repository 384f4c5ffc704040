// The website context over this desktop: the front window from the window manager's stacking,
// and the focused window's title and page address over the accessibility bus.
#pragma once

#include "WebsiteContext/website_context_resolver.h"

#include "AccessibilityKit/ax_element_core.h"

#include "Platform/Workspace/window_stacking.h"

namespace vorela::readaloud {

class WindowManagerBrowserWindowIdentityProvider final : public BrowserWindowIdentityProviding
{
public:
    using WindowList = std::function<std::optional<std::vector<Platform::StackedWindow>>()>;
    explicit WindowManagerBrowserWindowIdentityProvider(WindowList windows = Platform::clientWindowsFrontToBack);

    std::optional<BrowserWindowIdentity> frontWindowServerInfo() override;

private:
    WindowList m_windows;
};

// Reads through `core`, whose messaging time-out should be the resolver's 0.05 s.
QCoro::Task<std::optional<BrowserFocusedWindowSnapshot>> focusedWindowSnapshot(AccessibilityKit::AXElementCore& core,
                                                                               qint32 pid,
                                                                               BrowserURLReadStrategy strategy);

} // namespace vorela::readaloud
