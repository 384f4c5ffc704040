#include "Foundation/thread_wait_p.h"

#include <QCoreApplication>
#include <QThread>

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fdn::detail {

struct ThreadWait::State
{
    std::mutex m;
    std::optional<Outcome> outcome;
    std::coroutine_handle<> handle;
    std::shared_ptr<Executor> executor;
    QThread* thread = nullptr;
    std::uint64_t id = 0;
    // Resumed, or its frame is gone: nothing resumes it again.
    bool over = false;
};

namespace {

using StatePtr = std::shared_ptr<ThreadWait::State>;

// Lock order: this, then a wait's own.
struct Waits
{
    std::mutex m;
    // In the order they began, per thread.
    std::unordered_map<QThread*, std::map<std::uint64_t, StatePtr>> byThread;
    std::unordered_set<QThread*> ending;
    std::uint64_t lastId = 0;
    bool mainEndArranged = false;
};

Waits& waits()
{
    static auto* all = new Waits; // outlives static destruction, as the executors' registry does
    return *all;
}

void forget(const ThreadWait::State& state)
{
    Waits& all = waits();
    std::lock_guard lock(all.m);
    const auto it = all.byThread.find(state.thread);
    if (it == all.byThread.end())
        return;
    it->second.erase(state.id);
    if (it->second.empty())
        all.byThread.erase(it);
}

void resumeHere(const StatePtr& state)
{
    std::coroutine_handle<> handle;
    // Let go of the executor: a resume left in a strand's queue holds the wait, which must not
    // hold the strand in turn.
    std::shared_ptr<Executor> executor;
    {
        std::lock_guard lock(state->m);
        if (state->over || !state->handle)
            return;
        state->over = true;
        handle = state->handle;
        executor = std::move(state->executor);
    }
    forget(*state);
    handle.resume();
}

void endMainThreadWaits()
{
    {
        Waits& all = waits();
        std::lock_guard lock(all.m);
        all.mainEndArranged = false;
    }
    endWaitsOf(QThread::currentThread());
}

} // namespace

ThreadWait::ThreadWait() : m_state(std::make_shared<State>()) {}

ThreadWait::~ThreadWait()
{
    {
        std::lock_guard lock(m_state->m);
        if (m_state->over || !m_state->handle)
            return;
        m_state->over = true;
        m_state->executor.reset();
    }
    // The frame went while suspended.
    forget(*m_state);
}

std::function<void()> ThreadWait::waker(Outcome outcome) const
{
    return [state = m_state, outcome] {
        std::shared_ptr<Executor> executor;
        {
            std::lock_guard lock(state->m);
            if (state->outcome)
                return;
            state->outcome = outcome;
            // Not suspended yet: await_suspend sees the outcome.
            if (!state->handle)
                return;
            executor = state->executor;
        }
        if (executor)
            executor->post([state] { resumeHere(state); });
        else
            resumeHere(state);
    };
}

bool ThreadWait::Awaiter::await_ready() const
{
    std::lock_guard lock(m_state->m);
    return m_state->outcome.has_value();
}

bool ThreadWait::Awaiter::await_suspend(std::coroutine_handle<> h)
{
    QThread* const here = QThread::currentThread();
    std::shared_ptr<Executor> executor = Executor::currentShared();
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && app->thread() == here;
    Waits& all = waits();
    std::lock_guard lock(all.m);
    std::lock_guard own(m_state->m);
    if (m_state->outcome)
        return false;
    if (all.ending.contains(here)) {
        m_state->outcome = Outcome::threadEnded;
        return false;
    }
    m_state->handle = h;
    m_state->executor = std::move(executor);
    m_state->thread = here;
    m_state->id = ++all.lastId;
    all.byThread[here].emplace(m_state->id, m_state);
    if (onMain && !std::exchange(all.mainEndArranged, true))
        qAddPostRoutine(&endMainThreadWaits);
    return true;
}

ThreadWait::Outcome ThreadWait::Awaiter::await_resume() const
{
    std::lock_guard lock(m_state->m);
    return *m_state->outcome;
}

void endWaitsOf(QThread* thread)
{
    Waits& all = waits();
    std::vector<StatePtr> taken;
    {
        std::lock_guard lock(all.m);
        all.ending.insert(thread);
        if (const auto it = all.byThread.find(thread); it != all.byThread.end()) {
            for (auto& [id, state] : it->second)
                taken.push_back(std::move(state));
            all.byThread.erase(it);
        }
    }
    for (const StatePtr& state : taken) {
        std::shared_ptr<Executor> executor;
        {
            std::lock_guard lock(state->m);
            // Even a timer that rang: what follows the wait must not run as the loop ends.
            state->outcome = ThreadWait::Outcome::threadEnded;
            executor = state->executor;
        }
        // Its resume may be queued already, behind the loop's end: it runs here instead.
        Job resume = [state] { resumeHere(state); };
        if (executor)
            runAsJobOf(*executor, std::move(resume));
        else
            resume();
    }
    std::lock_guard lock(all.m);
    all.ending.erase(thread);
}

std::size_t waitsOn(QThread* thread)
{
    Waits& all = waits();
    std::lock_guard lock(all.m);
    const auto it = all.byThread.find(thread);
    return it == all.byThread.end() ? 0 : it->second.size();
}

} // namespace fdn::detail
