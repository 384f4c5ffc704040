#include "ReadAloud/linux_website_context.h"

#include <limits>

namespace vorela::readaloud {

using namespace AccessibilityKit;

namespace {

QList<AXAttributeRequest> titleRequest()
{
    return {{AXAttribute::title, AXAttributeKind::string}};
}

QList<AXAttributeRequest> addressRequests()
{
    return {{AXAttribute::url, AXAttributeKind::string}, {AXAttribute::document, AXAttributeKind::string}};
}

std::optional<QString> stringOf(const AXResult<AXAttributeValues>& read, const QString& attribute)
{
    if (failureOf(read))
        return std::nullopt;
    return std::get<AXAttributeValues>(read).string(attribute);
}

} // namespace

WindowManagerBrowserWindowIdentityProvider::WindowManagerBrowserWindowIdentityProvider(WindowList windows)
    : m_windows(std::move(windows))
{
}

std::optional<BrowserWindowIdentity> WindowManagerBrowserWindowIdentityProvider::frontWindowServerInfo()
{
    const std::optional<std::vector<Platform::StackedWindow>> windows = m_windows();
    if (!windows || windows->empty())
        return std::nullopt;
    // Only the front window counts: an incomplete one is not replaced by the next.
    const Platform::StackedWindow& front = windows->front();
    if (!front.processId || *front.processId < 0 || *front.processId > std::numeric_limits<qint32>::max()
        || front.windowId == 0)
        return std::nullopt;
    BrowserWindowIdentity identity{qint32(*front.processId), front.windowId, std::nullopt};
    if (front.title) {
        const QString title = front.title->trimmed();
        if (!title.isEmpty())
            identity.title = title;
    }
    return identity;
}

QCoro::Task<std::optional<BrowserFocusedWindowSnapshot>> focusedWindowSnapshot(AXElementCore& core, qint32 pid,
                                                                               BrowserURLReadStrategy strategy)
{
    // No Linux browser keeps its address in a field of its own to read.
    if (strategy != BrowserURLReadStrategy::windowAttribute)
        co_return std::nullopt;
    const AXResult<AXElementRef> application = co_await core.applicationElement(pid);
    if (failureOf(application))
        co_return std::nullopt;
    const AXResult<AXElementRef> window = co_await core.elementReference(AXAttribute::focusedWindow,
                                                                         std::get<AXElementRef>(application));
    if (failureOf(window))
        co_return std::nullopt;
    const AXElementRef windowRef = std::get<AXElementRef>(window);
    const QList<AXAttributeRequest> title = titleRequest();
    const std::optional<QString> before = stringOf(co_await core.values(title, windowRef), AXAttribute::title);
    if (!before)
        co_return std::nullopt;
    const QList<AXAttributeRequest> address = addressRequests();
    const AXResult<AXAttributeValues> addressRead = co_await core.values(address, windowRef);
    std::optional<QString> url = stringOf(addressRead, AXAttribute::url);
    if (!url || url->isEmpty())
        url = stringOf(addressRead, AXAttribute::document);
    if (!url || url->isEmpty())
        co_return std::nullopt;
    const std::optional<QString> after = stringOf(co_await core.values(title, windowRef), AXAttribute::title);
    if (!after)
        co_return std::nullopt;
    co_return BrowserFocusedWindowSnapshot{*before, *url, *after};
}

} // namespace vorela::readaloud
