#include "ShortcutsKit/tap_thread_host.h"

#include "Foundation/thread_pool.h"
#include "Platform/Keyboard/tap_thread_name.h"

#include <thread>

namespace ShortcutsKit {

void TapRunLoop::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
        if (m_stopped) {
            m_jobs.clear();
            return;
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void TapRunLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool TapRunLoop::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void ForwardedEventTap::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool ForwardedEventTap::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void ForwardedEventTap::attach(const std::shared_ptr<TapRunLoop>& loop)
{
    std::lock_guard lock(m_mutex);
    m_loop = loop;
}

void ForwardedEventTap::detach()
{
    std::lock_guard lock(m_mutex);
    m_loop.reset();
}

bool ForwardedEventTap::waitUntilDelivered(std::chrono::milliseconds limit)
{
    std::shared_ptr<TapRunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        loop = m_loop.lock();
    }
    if (!loop)
        return true;
    auto reached = std::make_shared<std::binary_semaphore>(0);
    if (!loop->post([reached] { reached->release(); }))
        return true;
    return reached->try_acquire_for(limit);
}

void ForwardedEventTap::deliver(std::function<void()> handling)
{
    std::shared_ptr<TapRunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled)
            return;
        loop = m_loop.lock();
    }
    if (loop)
        loop->post(std::move(handling));
}

TapThreadHost::TapThreadHost(std::string threadName)
    : m_threadName(std::move(threadName))
    , m_state(std::make_shared<State>())
{
}

bool TapThreadHost::start(std::shared_ptr<TapPort> tap, std::shared_ptr<TapEventSource> source,
                          std::function<void()> onExit)
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->tap = std::move(tap);
        m_state->source = std::move(source);
        m_state->started = true;
    }
    std::thread thread;
    if (fdn::tryStartThread(thread, QString::fromStdString(m_threadName),
                            QStringLiteral("the shortcuts stay unarmed until it starts"),
                            [state = m_state, name = m_threadName, onExit = std::move(onExit)]() mutable {
        threadBody(std::move(state), std::move(name), std::move(onExit));
        })) {
        thread.detach();
        return true;
    }
    std::lock_guard lock(m_state->lock);
    tearDown();
    m_state->started = false;
    return false;
}

void TapThreadHost::threadBody(std::shared_ptr<State> state, std::string name, std::function<void()> onExit)
{
    // No raised priority: an unprivileged Linux process cannot lift a thread above normal.
    Platform::Keyboard::nameCurrentTapThread(name);
    auto loop = std::make_shared<TapRunLoop>();
    bool attached = false;
    {
        std::lock_guard lock(state->lock);
        if (!state->tornDown) {
            state->runLoop = loop;
            if (state->tap)
                state->tap->setEnabled(true);
            if (state->source)
                state->source->attach(loop);
            attached = true;
        }
    }
    state->settled.release();
    if (attached) {
        // run() returns only when a tear-down stopped this loop.
        loop->run();
    }
    if (onExit)
        onExit();
    state->exited.release();
}

void TapThreadHost::tearDown()
{
    State& state = *m_state;
    state.tornDown = true;
    if (state.tap)
        state.tap->setEnabled(false);
    if (state.runLoop) {
        if (state.source)
            state.source->detach();
        state.runLoop->stop();
    }
    state.runLoop.reset();
}

void TapThreadHost::stop(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_state->lock);
        tearDown();
    }
    if (started())
        waitForExit(limit);
}

bool TapThreadHost::started() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->started;
}

bool TapThreadHost::tornDown() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->tornDown;
}

bool TapThreadHost::waitUntilAttached(std::chrono::milliseconds limit)
{
    if (!m_state->settled.try_acquire_for(limit))
        return false;
    m_state->settled.release();
    return true;
}

bool TapThreadHost::waitForExit(std::chrono::milliseconds limit)
{
    if (!m_state->exited.try_acquire_for(limit))
        return false;
    // Leave the signal for any later waiter: the thread signals once.
    m_state->exited.release();
    return true;
}

} // namespace ShortcutsKit
