#include "Foundation/thread_pool.h"

#include "Foundation/hand_over_p.h"

#include <QRunnable>
#include <QThreadPool>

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

} // namespace

void startInThreadPool(Job job)
{
    QThreadPool::globalInstance()->start(new PoolJob(std::move(job)));
}

bool waitForThreadPoolIdle(std::chrono::milliseconds timeout)
{
    if (timeout == std::chrono::milliseconds::max())
        return QThreadPool::globalInstance()->waitForDone(-1);
    return QThreadPool::globalInstance()->waitForDone(int(timeout.count()));
}

} // namespace fdn
