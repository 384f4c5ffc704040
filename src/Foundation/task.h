#pragma once
// Cancellable tasks: spawn, TaskHandle, TaskSlot, TaskGroup. Cancellation is cooperative
// through std::stop_token; dropping a handle never cancels.
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace fdn {
namespace detail {

class TaskCore
{
public:
    virtual ~TaskCore() = default;
    virtual bool isDone() const = 0;
    // Runs `job` on the finishing thread once done; false (job left untouched) if already done.
    virtual bool whenDoneIfPending(Job&& job) = 0;
    virtual std::exception_ptr failure() const = 0;
    std::stop_source stop;
};

template<typename R>
class TaskState final : public TaskCore
{
public:
    bool isDone() const override { return result->isDone(); }
    bool whenDoneIfPending(Job&& job) override { return result->whenDoneIfPending(std::move(job)); }
    std::exception_ptr failure() const override { return result->failure(); }
    std::shared_ptr<ResultState<R>> result = std::make_shared<ResultState<R>>();
};

// Waits for a task's end on the awaiting coroutine's executor; never throws.
class FinishedAwaiter
{
public:
    explicit FinishedAwaiter(std::shared_ptr<TaskCore> core) : core_(std::move(core)) {}
    bool await_ready() const { return !core_ || core_->isDone(); }
    bool await_suspend(std::coroutine_handle<> h)
    {
        return core_->whenDoneIfPending([ex = Executor::currentShared(), h] { resumeOnExecutor(ex, h); });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<TaskCore> core_;
};

template<typename F>
decltype(auto) invokeBody(F& f, std::stop_token token)
{
    if constexpr (std::is_invocable_v<F&, std::stop_token>)
        return f(std::move(token));
    else
        return f();
}

template<typename F>
using BodyTask = std::remove_cvref_t<decltype(invokeBody(std::declval<F&>(), std::stop_token{}))>;

template<typename F>
using BodyResult = typename BodyTask<F>::value_type;

template<typename R, typename F>
QCoro::Task<void> runBody(std::shared_ptr<TaskState<R>> st, F f)
{
    try {
        if constexpr (std::is_void_v<R>) {
            co_await invokeBody(f, st->stop.get_token());
            st->result->setValue({});
        } else {
            st->result->setValue(co_await invokeBody(f, st->stop.get_token()));
        }
    } catch (...) {
        st->result->setException(std::current_exception());
    }
}

} // namespace detail

// A type-erased task handle: cancel and wait for the end.
class AnyTask
{
public:
    AnyTask() = default;
    explicit AnyTask(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}

    bool isValid() const noexcept { return core_ != nullptr; }
    void cancel() const
    {
        if (core_)
            core_->stop.request_stop();
    }
    bool isCancelled() const { return core_ && core_->stop.stop_requested(); }
    bool isFinished() const { return !core_ || core_->isDone(); }
    // The exception the body ended with; null while running or after a normal end.
    std::exception_ptr failure() const { return core_ ? core_->failure() : nullptr; }
    // `co_await finished()`: waits for the end, whatever it was.
    detail::FinishedAwaiter finished() const { return detail::FinishedAwaiter(core_); }
    // Runs `job` once the task has ended: on the finishing thread, or at once.
    void onFinished(Job job) const
    {
        if (core_ && core_->whenDoneIfPending(std::move(job)))
            return;
        if (job)
            job();
    }

private:
    std::shared_ptr<detail::TaskCore> core_;
};

// A copyable handle to a spawned task.
template<typename R>
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<R>> st) : st_(std::move(st)) {}

    bool isValid() const noexcept { return st_ != nullptr; }
    void cancel() const
    {
        if (st_)
            st_->stop.request_stop();
    }
    bool isCancelled() const { return st_ && st_->stop.stop_requested(); }
    bool isFinished() const { return !st_ || st_->isDone(); }
    std::stop_token stopToken() const { return st_ ? st_->stop.get_token() : std::stop_token{}; }

    // `co_await value()`: the result (or the body's exception), continuing on the awaiting
    // coroutine's executor. Several awaiters may read a copyable result.
    detail::ResultAwaiter<R> value() const { return detail::ResultAwaiter<R>(st_->result); }
    detail::FinishedAwaiter finished() const { return detail::FinishedAwaiter(st_); }
    void onFinished(Job job) const { AnyTask(st_).onFinished(std::move(job)); }

    operator AnyTask() const { return AnyTask(st_); } // NOLINT(google-explicit-constructor)

private:
    std::shared_ptr<detail::TaskState<R>> st_;
};

// Starts `f` (callable as f(std::stop_token) or f(), returning QCoro::Task<R>) on `executor`.
// The body never runs inline: it starts from the executor's queue.
template<typename F>
auto spawn(Executor& executor, F f) -> TaskHandle<detail::BodyResult<F>>
{
    using R = detail::BodyResult<F>;
    auto st = std::make_shared<detail::TaskState<R>>();
    executor.post([st, f = std::move(f)]() mutable { detail::runBody<R>(st, std::move(f)); });
    return TaskHandle<R>(std::move(st));
}

// Spawns on the calling thread's executor, or the main executor when it has none.
template<typename F>
auto spawn(F f) -> TaskHandle<detail::BodyResult<F>>
{
    Executor* ex = Executor::current();
    return spawn(ex ? *ex : mainExecutor(), std::move(f));
}

// One optional cancellable task field. Not copyable; the destructor cancels the task.
class TaskSlot
{
public:
    TaskSlot() = default;
    ~TaskSlot() { cancel(); }
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Cancels the current task and starts `f` in its place.
    template<typename F>
    auto replace(Executor& executor, F f) -> TaskHandle<detail::BodyResult<F>>
    {
        std::lock_guard lock(m_);
        current_.cancel();
        auto handle = spawn(executor, std::move(f));
        current_ = handle;
        return handle;
    }
    // Starts `f` once the current task has ended (it is not cancelled).
    template<typename F>
    auto chain(Executor& executor, F f) -> TaskHandle<detail::BodyResult<F>>
    {
        using R = detail::BodyResult<F>;
        std::lock_guard lock(m_);
        AnyTask previous = current_;
        auto handle = spawn(executor, [previous, f = std::move(f)](std::stop_token token) mutable -> QCoro::Task<R> {
            co_await previous.finished();
            if (token.stop_requested())
                throw CancellationError();
            co_return co_await detail::invokeBody(f, token);
        });
        current_ = handle;
        return handle;
    }
    void cancel()
    {
        std::lock_guard lock(m_);
        current_.cancel();
    }
    bool isRunning() const
    {
        std::lock_guard lock(m_);
        return !current_.isFinished();
    }
    AnyTask current() const
    {
        std::lock_guard lock(m_);
        return current_;
    }

private:
    mutable std::mutex m_;
    AnyTask current_;
};

// Tasks started together: wait for all of them, or race them. The destructor cancels the
// tasks still running (it cannot wait for them).
class TaskGroup
{
public:
    TaskGroup();
    explicit TaskGroup(Executor& executor) : executor_(executor) {}
    ~TaskGroup() { cancelAll(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template<typename F>
    auto spawn(F f) -> TaskHandle<detail::BodyResult<F>>
    {
        auto handle = fdn::spawn(executor_, std::move(f));
        std::lock_guard lock(m_);
        tasks_.push_back(handle);
        return handle;
    }

    void cancelAll();
    std::size_t size() const;
    // Forgets the tasks that have ended, so a long-lived group does not grow with every spawn.
    void removeFinished();
    // Waits for every task, then rethrows the first failure in spawn order.
    QCoro::Task<void> waitAll();
    // Waits for the first task to end, cancels the others and waits for them; returns the
    // winner's index (spawn order). Throws std::logic_error on an empty group.
    QCoro::Task<std::size_t> race();

private:
    Executor& executor_;
    mutable std::mutex m_;
    std::vector<AnyTask> tasks_;
};

} // namespace fdn
