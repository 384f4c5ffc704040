#pragma once
// One-time results: OneShot<T> (first resolve wins) and the result slot behind tasks.
#include "Foundation/executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace fdn {
namespace detail {

// Callbacks waiting for something; guarded by the owner's mutex.
class WaiterList
{
public:
    std::uint64_t add(Job job)
    {
        jobs_.emplace_back(++lastId_, std::move(job));
        return lastId_;
    }
    bool remove(std::uint64_t id)
    {
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (it->first == id) {
                jobs_.erase(it);
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<std::uint64_t, Job>> takeAll() { return std::exchange(jobs_, {}); }
    static void runAll(std::vector<std::pair<std::uint64_t, Job>>&& jobs)
    {
        for (auto& [id, job] : jobs)
            job();
    }

private:
    std::vector<std::pair<std::uint64_t, Job>> jobs_;
    std::uint64_t lastId_ = 0;
};

template<typename R>
using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// A value-or-exception set once from any thread, awaited from any executor.
template<typename R>
class ResultState
{
public:
    bool setValue(Stored<R> v) { return set(std::move(v)); }
    bool setException(std::exception_ptr e) { return set(std::move(e)); }
    bool isDone() const
    {
        std::lock_guard lock(m_);
        return done_;
    }
    // Runs `job` on the completing thread once done; false (job left untouched) if already done.
    bool whenDoneIfPending(Job&& job)
    {
        std::lock_guard lock(m_);
        if (done_)
            return false;
        waiters_.add(std::move(job));
        return true;
    }
    // Runs `job` once done: right now when already done.
    void whenDone(Job job)
    {
        if (!whenDoneIfPending(std::move(job)))
            job();
    }
    std::exception_ptr failure() const
    {
        std::lock_guard lock(m_);
        auto* e = std::get_if<std::exception_ptr>(&result_);
        return e ? *e : nullptr;
    }
    // Only once done. Copies when it can so several awaiters may read it.
    R get()
    {
        std::lock_guard lock(m_);
        if (auto* e = std::get_if<std::exception_ptr>(&result_))
            std::rethrow_exception(*e);
        if constexpr (!std::is_void_v<R>) {
            if constexpr (std::is_copy_constructible_v<R>)
                return std::get<1>(result_);
            else
                return std::move(std::get<1>(result_));
        }
    }

private:
    template<typename V>
    bool set(V&& v)
    {
        std::vector<std::pair<std::uint64_t, Job>> jobs;
        {
            std::lock_guard lock(m_);
            if (done_)
                return false;
            if constexpr (std::is_same_v<std::decay_t<V>, std::exception_ptr>)
                result_.template emplace<2>(std::forward<V>(v));
            else
                result_.template emplace<1>(std::forward<V>(v));
            done_ = true;
            jobs = waiters_.takeAll();
        }
        WaiterList::runAll(std::move(jobs));
        return true;
    }

    mutable std::mutex m_;
    bool done_ = false;
    std::variant<std::monostate, Stored<R>, std::exception_ptr> result_;
    WaiterList waiters_;
};

// Awaits a ResultState and continues on the awaiting coroutine's executor; rethrows.
template<typename R>
class ResultAwaiter
{
public:
    explicit ResultAwaiter(std::shared_ptr<ResultState<R>> st) : st_(std::move(st)) {}
    bool await_ready() const { return st_->isDone(); }
    bool await_suspend(std::coroutine_handle<> h)
    {
        return st_->whenDoneIfPending([ex = Executor::currentShared(), h] { resumeOnExecutor(ex, h); });
    }
    R await_resume() { return st_->get(); }

private:
    std::shared_ptr<ResultState<R>> st_;
};

// Stores the outcome of `f()` in `st`.
template<typename R, typename F>
void fulfil(ResultState<R>& st, F& f) noexcept
{
    try {
        if constexpr (std::is_void_v<R>) {
            f();
            st.setValue({});
        } else {
            st.setValue(f());
        }
    } catch (...) {
        st.setException(std::current_exception());
    }
}

} // namespace detail

// A value delivered once; the first resolve wins. Copies share the state; thread-safe.
template<typename T>
class OneShot
{
    struct State
    {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
        detail::WaiterList waiters;
    };

public:
    OneShot() : s_(std::make_shared<State>()) {}

    // True when this call delivered the value.
    bool resolve(T value) const
    {
        std::vector<std::pair<std::uint64_t, Job>> jobs;
        {
            std::lock_guard lock(s_->m);
            if (s_->value)
                return false;
            s_->value.emplace(std::move(value));
            jobs = s_->waiters.takeAll();
            // Under the lock: a blocked waiter may free the state as soon as it wakes.
            s_->cv.notify_all();
        }
        detail::WaiterList::runAll(std::move(jobs));
        return true;
    }
    bool isResolved() const
    {
        std::lock_guard lock(s_->m);
        return s_->value.has_value();
    }
    std::optional<T> peek() const
    {
        std::lock_guard lock(s_->m);
        return s_->value;
    }

    // `co_await wait(token)`: the value, or nullopt once the token fires first.
    // Continues on the awaiting coroutine's executor.
    class Awaiter
    {
    public:
        Awaiter(std::shared_ptr<State> s, std::stop_token token) : s_(std::move(s)), token_(std::move(token)) {}
        bool await_ready()
        {
            std::lock_guard lock(s_->m);
            return s_->value.has_value() || token_.stop_requested();
        }
        bool await_suspend(std::coroutine_handle<> h)
        {
            auto ex = Executor::currentShared();
            {
                std::lock_guard lock(s_->m);
                if (s_->value)
                    return false;
                id_ = s_->waiters.add([ex, h] { detail::resumeOnExecutor(ex, h); });
            }
            if (token_.stop_possible()) {
                stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
                    token_, [s = s_, id = id_, ex, h, flag = cancelled_] {
                        bool removed;
                        {
                            std::lock_guard lock(s->m);
                            removed = s->waiters.remove(id);
                        }
                        if (removed) {
                            *flag = true;
                            detail::resumeOnExecutor(ex, h);
                        }
                    });
            }
            return true;
        }
        std::optional<T> await_resume()
        {
            stop_.reset();
            if (*cancelled_)
                return std::nullopt;
            std::lock_guard lock(s_->m);
            return s_->value;
        }

    private:
        std::shared_ptr<State> s_;
        std::stop_token token_;
        std::uint64_t id_ = 0;
        std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
        std::unique_ptr<std::stop_callback<std::function<void()>>> stop_;
    };
    Awaiter wait(std::stop_token token = {}) const { return Awaiter(s_, std::move(token)); }

    // Blocks the calling thread (never an executor that must resolve it) up to `timeout`.
    std::optional<T> waitBlocking(std::chrono::nanoseconds timeout) const
    {
        std::unique_lock lock(s_->m);
        auto ready = [&] { return s_->value.has_value(); };
        // wait_for overflows on huge durations; treat them as "no bound".
        if (timeout >= std::chrono::hours(24 * 365))
            s_->cv.wait(lock, ready);
        else
            s_->cv.wait_for(lock, timeout, ready);
        return s_->value;
    }

private:
    std::shared_ptr<State> s_;
};

} // namespace fdn
