#include "Foundation/thread_pool.h"

#include "Foundation/hand_over_p.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <pthread.h>

#include <atomic>
#include <memory>

namespace fdn {
namespace {

// Released once fully built on the starting thread, acquired before run() touches the job; the
// pool deletes it on the thread that ran it.
class PoolJob final : public QRunnable
{
public:
    explicit PoolJob(Job job) : m_job(std::move(job)) { detail::handOverRelease(this); }

    void run() override
    {
        detail::handOverAcquire(this);
        m_job();
    }

private:
    Job m_job;
};

std::atomic<bool> drainOnExitRegistered{false};

// Runs in the application object's destructor, while it still exists, as Qt's own pool's wait does.
void drainWorkPool()
{
    drainOnExitRegistered = false;
    workThreadPool().waitForDone();
}

} // namespace

QThreadPool& workThreadPool()
{
    // Never destroyed: jobs may still end during the process's exit.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("fdn work pool"));
        return made;
    }();
    return *pool;
}

void startInThreadPool(Job job)
{
    if (!drainOnExitRegistered.exchange(true))
        qAddPostRoutine(drainWorkPool);
    workThreadPool().start(new PoolJob(std::move(job)));
}

bool waitForThreadPoolIdle(std::chrono::milliseconds timeout)
{
    if (timeout == std::chrono::milliseconds::max())
        return workThreadPool().waitForDone(-1);
    return workThreadPool().waitForDone(int(timeout.count()));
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

bool threadCanStart()
{
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr)
        != 0)
        return false;
    // Joined, so that the thread's task is free again for whoever asked.
    pthread_join(thread, nullptr);
    return true;
}

} // namespace fdn
