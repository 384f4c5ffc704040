#pragma once
// Blocking work (model loading, inference, decoding, file work) off the calling thread, on a pool
// of our own: Qt's global pool is left to Qt's drawing (the raster engine splits large fills over
// it and waits), which a long job of ours would stall.
#include "Foundation/executor.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace fdn {

// Threads started as jobs come, up to a maximum, each ending after a while without one. A job
// that finds no idle thread and cannot have a new one (a machine out of processes) waits for a
// thread of the pool that still runs; with none left it runs on Qt's global pool, whose threads
// were made at start (keepDrawingThreadsStarted): a job is never lost with a thread that did not
// start, as it is in a QThreadPool.
class WorkPool
{
public:
    WorkPool();
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int maxThreadCount() const;
    // Fewer than run now: the others end as they go idle.
    void setMaxThreadCount(int threads);
    // How long an idle thread waits for a job before it ends (30 s); max() keeps it.
    void setExpiryTimeout(std::chrono::milliseconds expiry);
    // The threads started and not yet ended.
    int threadCount() const;

    void start(Job job);
    // Until no job is queued or running, at most `timeout`; false when time ran out.
    bool waitForDone(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs `job` on a thread of the work pool. Everything the caller did before the call happens
// before the job starts. The application object's end waits for the pool's jobs, as it does for
// Qt's own pool.
void startInThreadPool(Job job);

// Waits until no job is queued or running, at most `timeout`; false when time ran out.
bool waitForThreadPoolIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// The pool `startInThreadPool` runs on (tests narrow it to one thread).
WorkPool& workThreadPool();

// Gives Qt's global pool, which the raster engine's fills wait on, `threads` threads made now
// and kept for the process's life, and no more: a fill never waits on a thread start, which may
// fail (out of processes, out of memory) and then leaves the fill, and the main thread, waiting
// for good. Call it early, before anything else uses that pool. False when not every thread
// started within `timeout`.
bool keepDrawingThreadsStarted(int threads, std::chrono::milliseconds timeout);

// Starts `body` on a thread of its own into `thread`; false when none can start (out of processes,
// out of memory), with a warning naming the thread and `then`, what its owner does instead.
bool tryStartThread(std::thread& thread, const QString& name, const QString& then, std::function<void()> body);
// The warning tryStartThread gives, for threads started some other way.
void logThreadNotStarted(const QString& name, const QString& then);

// Whether a thread can start now: one is started and joined (a millisecond on a busy machine).
// False on a machine out of processes, where whoever waits for a thread to start waits for good.
bool threadCanStart();

} // namespace fdn
