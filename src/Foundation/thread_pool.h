#pragma once
// Blocking work (model loading, inference, decoding, file work) off the calling thread, on a pool
// of our own: Qt's global pool is left to Qt's drawing (the raster engine splits large fills over
// it and waits), which a long job of ours would stall.
#include "Foundation/executor.h"

#include <chrono>

class QThreadPool;

namespace fdn {

// Runs `job` on a thread of the work pool. Everything the caller did before the call happens
// before the job starts, for the thread sanitizer too: the pool wakes an idle thread through Qt's
// futex-based locks, which it cannot see, so the hand-over is marked. The application object's
// end waits for the pool's jobs, as it does for Qt's own pool.
void startInThreadPool(Job job);

// Waits until no job is queued or running, at most `timeout`; false when time ran out.
bool waitForThreadPoolIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// The pool `startInThreadPool` runs on (tests narrow it to one thread).
QThreadPool& workThreadPool();

// Gives Qt's global pool, which the raster engine's fills wait on, `threads` threads made now
// and kept for the process's life, and no more: a fill never waits on a thread start, which may
// fail (out of processes, out of memory) and then leaves the fill, and the main thread, waiting
// for good. Call it early, before anything else uses that pool. False when not every thread
// started within `timeout`.
bool keepDrawingThreadsStarted(int threads, std::chrono::milliseconds timeout);

// Whether a thread can start now: one is started and joined (a millisecond on a busy machine).
// False on a machine out of processes, where whoever waits for a thread to start waits for good.
bool threadCanStart();

} // namespace fdn
