#pragma once
// Blocking work (model loading, inference, decoding, file work) off the calling thread.
#include "Foundation/executor.h"

#include <chrono>

namespace fdn {

// Runs `job` on one of the process's pool threads, started as needed up to the machine's core
// count (at least four); a thread idle for 30 s ends. Everything the caller did before the call
// happens before the job starts. The pool is ours, not Qt's: Qt's pool hands jobs over and keeps
// its books under futex-based locks the thread sanitizer cannot see. At exit the process waits
// for the jobs still queued or running.
void startInThreadPool(Job job);

// Waits until no job is queued or running, at most `timeout`; false when time ran out.
bool waitForThreadPoolIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

} // namespace fdn
