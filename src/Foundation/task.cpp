#include "Foundation/task.h"

#include <stdexcept>

namespace fdn {

TaskGroup::TaskGroup() : executor_(Executor::current() ? *Executor::current() : mainExecutor()) {}

void TaskGroup::cancelAll()
{
    std::lock_guard lock(m_);
    for (auto& t : tasks_)
        t.cancel();
}

std::size_t TaskGroup::size() const
{
    std::lock_guard lock(m_);
    return tasks_.size();
}

void TaskGroup::removeFinished()
{
    std::lock_guard lock(m_);
    std::erase_if(tasks_, [](const AnyTask& t) { return t.isFinished(); });
}

QCoro::Task<void> TaskGroup::waitAll()
{
    std::vector<AnyTask> tasks;
    {
        std::lock_guard lock(m_);
        tasks = tasks_;
    }
    for (auto& t : tasks)
        co_await t.finished();
    for (auto& t : tasks) {
        if (auto e = t.failure())
            std::rethrow_exception(e);
    }
}

QCoro::Task<std::size_t> TaskGroup::race()
{
    std::vector<AnyTask> tasks;
    {
        std::lock_guard lock(m_);
        tasks = tasks_;
    }
    if (tasks.empty())
        throw std::logic_error("race() on an empty task group");
    OneShot<std::size_t> first;
    for (std::size_t i = 0; i < tasks.size(); ++i)
        tasks[i].onFinished([first, i] { first.resolve(i); });
    const std::size_t winner = *co_await first.wait();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i != winner)
            tasks[i].cancel();
    }
    for (auto& t : tasks)
        co_await t.finished();
    co_return winner;
}

} // namespace fdn
