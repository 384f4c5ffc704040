#pragma once
// Bounds one connect attempt: the attempt races a timer; when the timer wins, `onTimeout` breaks
// the attempt before it is cancelled. Every failure comes out as STTError.

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <stop_token>

namespace vorela {

// Rethrows an STTError as it is and anything else as connectionFailed carrying it.
[[noreturn]] void rethrowAsSTTError(std::exception_ptr error);

namespace ConnectTimeout {

using Operation = std::function<QCoro::Task<void>(std::stop_token)>;
using OnTimeout = std::function<QCoro::Task<void>()>;

// Returns when the operation finished first without error. Throws STTError::timeout when the
// timer (on `clock`'s continuous time) finished first, an STTError of the operation unchanged,
// and connectionFailed carrying any other error, a cancellation too. Returns only after both
// the operation and the timer have ended; `outer` cancels both.
QCoro::Task<void> run(fdn::Duration timeout, Operation operation, OnTimeout onTimeout,
                      fdn::Clock& clock = fdn::defaultClock(), std::stop_token outer = {});

} // namespace ConnectTimeout

} // namespace vorela
