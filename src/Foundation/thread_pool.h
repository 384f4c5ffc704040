#pragma once
// Blocking work (model loading, inference, decoding, file work) off the calling thread.
#include "Foundation/executor.h"

#include <chrono>

namespace fdn {

// Runs `job` on a thread of Qt's global thread pool. Everything the caller did before the call
// happens before the job starts, for the thread sanitizer too: the pool wakes an idle thread
// through Qt's futex-based locks, which it cannot see, so the hand-over is marked.
void startInThreadPool(Job job);

// Waits until no job is queued or running, at most `timeout`; false when time ran out.
bool waitForThreadPoolIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

} // namespace fdn
