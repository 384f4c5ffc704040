#pragma once
// What the pages that record shortcuts share around a save: its outcome as a value (the advisory
// or none, or the conflict that refused it) and the timed dismissal of a shown message.

#include "AppUI/shortcut_conflict.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace AppUI {

template<typename Field>
using ShortcutSaveOutcome = std::variant<std::optional<ShortcutAdvisory<Field>>, ShortcutConflict<Field>>;

// Awaits the service's save of `field`; the service is kept until it answers.
template<typename Field, typename Service>
QCoro::Task<ShortcutSaveOutcome<Field>> saveShortcut(std::shared_ptr<Service> service, Field field,
                                                     ShortcutsKit::ShortcutSetting setting)
{
    try {
        std::optional<ShortcutAdvisory<Field>> advisory = co_await service->update(field, std::move(setting));
        co_return ShortcutSaveOutcome<Field>(std::move(advisory));
    } catch (const ShortcutConflict<Field>& conflict) {
        co_return ShortcutSaveOutcome<Field>(conflict);
    }
}

// Calls `clear(owner)` on the main thread after `delay` on the continuous clock, unless the task
// is cancelled first or the owner is gone.
template<typename Owner, typename Clear>
fdn::AnyTask dismissAfter(fdn::Clock* clock, fdn::Duration delay, std::weak_ptr<Owner> owner, Clear clear)
{
    return fdn::spawn(fdn::mainExecutor(), [clock, delay, owner, clear](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock->sleepContinuous(delay, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        if (token.stop_requested())
            co_return;
        if (const auto self = owner.lock())
            clear(*self);
    });
}

} // namespace AppUI
