#include "Foundation/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace fdn {
namespace {

class Pool
{
public:
    // Never destroyed: a job may still be finishing while exit() runs static destructors.
    static Pool& instance()
    {
        static Pool* pool = [] {
            auto* made = new Pool;
            std::atexit([] { instance().waitForIdle(std::chrono::milliseconds::max()); });
            return made;
        }();
        return *pool;
    }

    void start(Job job)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        if (m_idle > 0) {
            m_workReady.notify_one();
            return;
        }
        if (m_threads < m_maxThreads) {
            ++m_threads;
            std::thread([this] { work(); }).detach();
        }
    }

    bool waitForIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        auto idle = [&] { return m_queue.empty() && m_running == 0; };
        if (timeout == std::chrono::milliseconds::max()) {
            m_allIdle.wait(lock, idle);
            return true;
        }
        return m_allIdle.wait_for(lock, timeout, idle);
    }

private:
    Pool() : m_maxThreads(std::max(4, static_cast<int>(std::thread::hardware_concurrency()))) {}

    void work()
    {
        pthread_setname_np(pthread_self(), "fdn pool");
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            const bool gotWork = m_workReady.wait_for(lock, kIdleExpiry, [&] { return !m_queue.empty(); });
            --m_idle;
            if (!gotWork) {
                --m_threads;
                return;
            }
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
            lock.unlock();
            job();
            // The job's captures go before the pool counts it finished.
            job = Job();
            lock.lock();
            --m_running;
            if (m_running == 0 && m_queue.empty())
                m_allIdle.notify_all();
        }
    }

    static constexpr std::chrono::seconds kIdleExpiry{30};

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_allIdle;
    std::deque<Job> m_queue;
    int m_threads = 0;
    int m_idle = 0;
    int m_running = 0;
};

} // namespace

void startInThreadPool(Job job)
{
    Pool::instance().start(std::move(job));
}

bool waitForThreadPoolIdle(std::chrono::milliseconds timeout)
{
    return Pool::instance().waitForIdle(timeout);
}

} // namespace fdn
