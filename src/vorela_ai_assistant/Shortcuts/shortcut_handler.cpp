#include "Shortcuts/shortcut_handler.h"

namespace vorela {

QCoro::Task<std::optional<ShortcutDispatchResolution>> ShortcutHandler::dispatch(ShortcutContext context)
{
    // The chain is walked in a loop; each link stays alive while it handles.
    std::shared_ptr<ShortcutHandler> handler = shared_from_this();
    while (handler) {
        if (handler->canHandle(context)) {
            ShortcutDispatchResolution resolution = co_await handler->handle(context);
            co_return resolution;
        }
        handler = handler->next();
    }
    co_return std::nullopt;
}

} // namespace vorela
