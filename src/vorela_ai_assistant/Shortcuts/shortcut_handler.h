#pragma once
// One link of the shortcut handler chain, and the walk down the chain.

#include "Shortcuts/shortcut_context.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vorela {

// Main thread. Linked through `next`; each link holds the one after it.
class ShortcutHandler : public std::enable_shared_from_this<ShortcutHandler>
{
public:
    virtual ~ShortcutHandler() = default;

    const std::shared_ptr<ShortcutHandler>& next() const { return m_next; }
    void setNext(std::shared_ptr<ShortcutHandler> next) { m_next = std::move(next); }

    // Synchronous and cheap: reads only what the handler keeps at hand.
    virtual bool canHandle(const ShortcutContext& context) = 0;
    virtual QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) = 0;
    // A shortcut event that another link (or none) takes: a press of this link's that waits for
    // its release may end here. Nothing by default.
    virtual void noticeOtherShortcut(const ShortcutContext& context) { Q_UNUSED(context); }

    // Offers the context to this handler and then to each following one; the first that takes
    // it answers, whatever its outcome. None when no handler took it.
    QCoro::Task<std::optional<ShortcutDispatchResolution>> dispatch(ShortcutContext context);

private:
    std::shared_ptr<ShortcutHandler> m_next;
};

} // namespace vorela
