#include "Shortcuts/shortcut_handler.h"

namespace vorela {

QCoro::Task<std::optional<ShortcutDispatchResolution>> ShortcutHandler::dispatch(ShortcutContext context)
{
    // The chain is walked in a loop; each link stays alive while it handles. Every other link
    // hears of the event before the one that takes it acts.
    std::shared_ptr<ShortcutHandler> handling;
    for (std::shared_ptr<ShortcutHandler> link = shared_from_this(); link; link = link->next()) {
        if (!handling && link->canHandle(context))
            handling = link;
        else
            link->noticeOtherShortcut(context);
    }
    if (!handling)
        co_return std::nullopt;
    ShortcutDispatchResolution resolution = co_await handling->handle(context);
    co_return resolution;
}

} // namespace vorela
