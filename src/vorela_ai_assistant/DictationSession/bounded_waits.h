#pragma once
// Waits with a budget for the launch road. Once a budget has run out the wait returns and the
// waited-for work is left to finish on its own: a step that does not observe cancellation must
// never hold a launch (and the pill) in "starting".

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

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

} // namespace vorela
