#pragma once
// Blocking work on Qt's global thread pool.
#include "Foundation/executor.h"

namespace fdn {

// Runs `job` on a thread of QThreadPool::globalInstance(). Everything the caller did before the
// call happens before the job starts, for the thread sanitizer too: an idle pool thread is woken
// through Qt's futex-based locks, which it cannot see.
void startInThreadPool(Job job);

} // namespace fdn
