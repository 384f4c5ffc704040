#include "Shortcuts/shortcut_handler.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

namespace vorela {

ShortcutHandler::PreparedPress ShortcutHandler::PreparedPress::of(const ShortcutContext& context)
{
    return {context.shortcut.id, context.detectedAt, context.eventTimestampNs};
}

bool ShortcutHandler::PreparedPress::is(const ShortcutContext& context) const
{
    return id == context.shortcut.id && detectedAt == context.detectedAt;
}

bool ShortcutHandler::PreparedPress::cutInBy(const ShortcutContext& other) const
{
    if (other.gesture.kind() != ShortcutGesture::Kind::holdStarted || is(other))
        return false;
    // A modifier of the chord itself may come after its key: it went down first.
    if (eventTimestampNs && other.eventTimestampNs)
        return *other.eventTimestampNs > *eventTimestampNs;
    return true;
}

fdn::AnyTask ShortcutHandler::unlessTappedSoon(fdn::Clock& clock, std::function<void(ShortcutHandler&)> drop)
{
    std::weak_ptr<ShortcutHandler> weak = weak_from_this();
    return fdn::spawn(fdn::mainExecutor(),
                      [weak, &clock, drop = std::move(drop)](std::stop_token token) -> QCoro::Task<void> {
                          co_await clock.sleep(tapAfterReleaseWait, token);
                          if (auto self = weak.lock())
                              drop(*self);
                      });
}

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
