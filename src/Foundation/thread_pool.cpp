#include "Foundation/thread_pool.h"

#include "Foundation/log.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace fdn {

struct WorkPool::State : std::enable_shared_from_this<WorkPool::State>
{
    mutable std::mutex m;
    // Idle threads wait on it for a job; waitForDone for the last job's end.
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> jobs;
    int threads = 0;
    int waiting = 0;
    int running = 0;
    int maxThreads = std::max(1, QThread::idealThreadCount());
    std::chrono::milliseconds expiry{30000};
    bool onGlobalPool = false;

    // Takes the lock; runs `job` without it, then counts it done.
    void run(std::unique_lock<std::mutex>& lock)
    {
        Job job = std::move(jobs.front());
        jobs.pop_front();
        ++running;
        lock.unlock();
        job();
        // What the job holds goes before the pool counts it done.
        job = Job();
        lock.lock();
        --running;
        if (jobs.empty() && running == 0)
            done.notify_all();
    }

    void serve()
    {
        pthread_setname_np(pthread_self(), "fdn work pool");
        std::unique_lock lock(m);
        for (;;) {
            if (jobs.empty()) {
                // The expiry as it stands at each wake: a shorter one given meanwhile counts.
                const auto idleSince = std::chrono::steady_clock::now();
                const auto expired = [&] {
                    return expiry != std::chrono::milliseconds::max()
                        && std::chrono::steady_clock::now() >= idleSince + expiry;
                };
                ++waiting;
                while (jobs.empty() && threads <= maxThreads && !expired()) {
                    if (expiry == std::chrono::milliseconds::max())
                        wake.wait(lock);
                    else
                        wake.wait_until(lock, idleSince + expiry);
                }
                --waiting;
                if (jobs.empty()) {
                    --threads;
                    return;
                }
            }
            run(lock);
        }
    }

    // Started with the lock held; false when the thread could not start.
    bool startThread(std::unique_lock<std::mutex>& lock)
    {
        ++threads;
        lock.unlock();
        // A thread that cannot start throws, its job's hold on the pool released.
        bool started = true;
        try {
            std::thread([self = shared_from_this()] { self->serve(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        lock.lock();
        if (!started)
            --threads;
        return started;
    }

    // No thread of ours runs and none starts: one of Qt's kept threads runs what is queued.
    void handToGlobalPool(std::unique_lock<std::mutex>& lock)
    {
        if (onGlobalPool || jobs.empty())
            return;
        onGlobalPool = true;
        lock.unlock();
        QThreadPool::globalInstance()->start([self = shared_from_this()] {
            std::unique_lock own(self->m);
            while (!self->jobs.empty())
                self->run(own);
            self->onGlobalPool = false;
        });
        lock.lock();
    }
};

WorkPool::WorkPool() : m_state(std::make_shared<State>()) {}

WorkPool::~WorkPool()
{
    waitForDone();
    std::lock_guard lock(m_state->m);
    m_state->maxThreads = 0;
    m_state->wake.notify_all();
}

int WorkPool::maxThreadCount() const
{
    std::lock_guard lock(m_state->m);
    return m_state->maxThreads;
}

void WorkPool::setMaxThreadCount(int threads)
{
    std::lock_guard lock(m_state->m);
    m_state->maxThreads = std::max(1, threads);
    m_state->wake.notify_all();
}

void WorkPool::setExpiryTimeout(std::chrono::milliseconds expiry)
{
    std::lock_guard lock(m_state->m);
    m_state->expiry = expiry;
    m_state->wake.notify_all();
}

int WorkPool::threadCount() const
{
    std::lock_guard lock(m_state->m);
    return m_state->threads;
}

void WorkPool::start(Job job)
{
    State& state = *m_state;
    std::unique_lock lock(state.m);
    state.jobs.push_back(std::move(job));
    if (state.waiting > 0)
        state.wake.notify_one();
    if (qsizetype(state.jobs.size()) <= state.waiting || state.threads >= state.maxThreads)
        return;
    if (!state.startThread(lock) && state.threads == 0)
        state.handToGlobalPool(lock);
}

bool WorkPool::waitForDone(std::chrono::milliseconds timeout)
{
    State& state = *m_state;
    std::unique_lock lock(state.m);
    const auto finished = [&] { return state.jobs.empty() && state.running == 0; };
    if (timeout == std::chrono::milliseconds::max()) {
        state.done.wait(lock, finished);
        return true;
    }
    return state.done.wait_for(lock, timeout, finished);
}

namespace {

std::atomic<bool> drainOnExitRegistered{false};

// Runs in the application object's destructor, while it still exists, as Qt's own pool's wait does.
void drainWorkPool()
{
    drainOnExitRegistered = false;
    workThreadPool().waitForDone();
}

} // namespace

WorkPool& workThreadPool()
{
    // Never destroyed: jobs may still end during the process's exit.
    static WorkPool* const pool = new WorkPool;
    return *pool;
}

void startInThreadPool(Job job)
{
    if (!drainOnExitRegistered.exchange(true) && QCoreApplication::instance())
        qAddPostRoutine(drainWorkPool);
    workThreadPool().start(std::move(job));
}

bool waitForThreadPoolIdle(std::chrono::milliseconds timeout)
{
    return workThreadPool().waitForDone(timeout);
}

bool keepDrawingThreadsStarted(int threads, std::chrono::milliseconds timeout)
{
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(threads);
    pool.setExpiryTimeout(-1);
    // Each holds its thread until all run, so that every one is a thread of its own. Shared, not on
    // this stack: a job that never got its thread never runs, and one queued runs after we return.
    struct Gate
    {
        QSemaphore running;
        QSemaphore release;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < threads; ++i)
        pool.start([gate] {
            gate->running.release();
            gate->release.acquire();
        });
    const bool all = gate->running.tryAcquire(threads, int(timeout.count()));
    gate->release.release(threads);
    return all;
}

bool tryStartThread(std::thread& thread, const QString& name, const QString& then, std::function<void()> body)
{
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        logThreadNotStarted(name, then);
        return false;
    }
}

void logThreadNotStarted(const QString& name, const QString& then)
{
    Logger(QStringLiteral("com.vorela.Foundation.threads"))
        .warning(QStringLiteral("Thread \"") + name + QStringLiteral("\" could not start; ") + then);
}

bool threadCanStart()
{
    try {
        // Joined, so that the thread's task is free again for whoever asked.
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace fdn
