#include "ReadAloud/workspace_frontmost_application.h"

namespace vorela::readaloud {

WorkspaceFrontmostApplicationProvider::WorkspaceFrontmostApplicationProvider(
    std::shared_ptr<Platform::WorkspaceSystemReader> reader)
    : m_reader(std::move(reader))
{
    // The reader answers only once it watches.
    m_reader->watchActiveWindow([changes = m_changes] { changes->send(Tick{}); });
}

fdn::Subscription WorkspaceFrontmostApplicationProvider::observeChanges(std::function<void()> handler)
{
    return m_changes->subscribe([handler = std::move(handler)](const Tick&) { handler(); });
}

std::optional<FrontmostApplication> WorkspaceFrontmostApplicationProvider::frontmostApplication()
{
    const std::optional<Platform::ActiveWindowFacts> window = m_reader->activeWindow();
    // Without a process there is no element to read and no chord target to name.
    if (!window || !window->processId || *window->processId <= 0)
        return std::nullopt;
    const QByteArray groups = m_reader->processControlGroups(*window->processId);
    FrontmostApplication application;
    application.processIdentifier = *window->processId;
    application.bundleIdentifier = Platform::applicationIdOf(*window, groups);
    application.windowClassNames = QStringList{window->windowInstance, window->windowClass};
    if (!window->windowClass.isEmpty())
        application.localizedName = window->windowClass;
    else
        application.localizedName = application.bundleIdentifier;
    return application;
}

} // namespace vorela::readaloud
