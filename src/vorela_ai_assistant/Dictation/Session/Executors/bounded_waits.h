#pragma once
// Waits with a budget for the launch road. Once a budget has run out the wait returns and the
// waited-for work is left to finish on its own: a step that does not observe cancellation must
// never hold a launch (and the pill) in "starting".

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>
#include <stop_token>

namespace vorela {

// True when `task` ended within `budget` of the continuous clock, false when the budget ran out
// first. The task is neither cancelled nor awaited further, and the wait does not end early when
// the caller is cancelled: the previous session's clean-up must run to its end.
QCoro::Task<bool> withBoundedDrain(fdn::AnyTask task, fdn::Duration budget, fdn::Clock& clock = fdn::defaultClock());

enum class BoundedWaitOutcome { finished, timedOut, cancelled };

// Waits for `task` to end, at most `budget`, and only until `stop` fires. When the wait gives up
// the task is cancelled but not awaited; whatever it still produces is its owner's to undo.
QCoro::Task<BoundedWaitOutcome> awaitWithin(fdn::AnyTask task, fdn::Duration budget, std::stop_token stop,
                                            fdn::Clock& clock = fdn::defaultClock());

// A launch step that did not end within its budget; the launch fails as `startFailed` with it.
class LaunchStepTimeout : public std::runtime_error
{
public:
    // "Timed out after 10 s waiting for the user's settings"
    LaunchStepTimeout(const QString& step, fdn::Duration budget);
};

// The value of `task` once it ends within `budget`; throws LaunchStepTimeout naming `step` when
// the budget runs out first and fdn::CancellationError when `stop` fires first (the task is then
// cancelled, not awaited), or rethrows what the task threw.
template<typename R>
QCoro::Task<R> awaitStep(fdn::TaskHandle<R> task, fdn::Duration budget, std::stop_token stop, QString step,
                         fdn::Clock& clock = fdn::defaultClock())
{
    const BoundedWaitOutcome outcome = co_await awaitWithin(task, budget, std::move(stop), clock);
    if (outcome == BoundedWaitOutcome::cancelled)
        throw fdn::CancellationError();
    if (outcome == BoundedWaitOutcome::timedOut)
        throw LaunchStepTimeout(step, budget);
    if constexpr (std::is_void_v<R>) {
        co_await task.value();
    } else {
        R value = co_await task.value();
        co_return value;
    }
}

} // namespace vorela
