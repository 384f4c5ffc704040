#pragma once
// Actors: state confined to one executor. isolated(f) hops there, runs f, hops back to the
// caller's executor and only then rethrows. Code between awaits never overlaps.
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace fdn {
namespace detail {

// f() may return a plain value or an awaitable (QCoro::Task<R>).
template<typename F>
struct IsolatedResult
{
    using Raw = std::invoke_result_t<F&>;
    using type = Raw;
};
template<typename F>
requires QCoro::detail::isTask_v<std::invoke_result_t<F&>>
struct IsolatedResult<F>
{
    using type = typename std::invoke_result_t<F&>::value_type;
};

template<typename R, typename F>
QCoro::Task<void> runIsolated(std::shared_ptr<ResultState<R>> st, F f)
{
    try {
        if constexpr (QCoro::detail::isTask_v<std::invoke_result_t<F&>>) {
            if constexpr (std::is_void_v<R>) {
                co_await f();
                st->setValue({});
            } else {
                st->setValue(co_await f());
            }
        } else {
            fulfil<R>(*st, f);
        }
    } catch (...) {
        st->setException(std::current_exception());
    }
}

} // namespace detail

class Actor
{
public:
    explicit Actor(Executor& executor) : executor_(executor.shared_from_this()) {}
    virtual ~Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    Executor& executor() const noexcept { return *executor_; }
    bool isIsolated() const noexcept { return executor_->isCurrent(); }
    // Off the actor's executor: stops the process in debug builds, logs a critical message in
    // release builds.
    void assertIsolated() const;

    // Runs f (returning a value or a QCoro::Task) on the actor; the result or exception is
    // delivered on the caller's executor. Runs f directly when already isolated.
    template<typename F>
    auto isolated(F f) const -> QCoro::Task<typename detail::IsolatedResult<F>::type>
    {
        using R = typename detail::IsolatedResult<F>::type;
        if (executor_->isCurrent()) {
            if constexpr (QCoro::detail::isTask_v<std::invoke_result_t<F&>>)
                co_return co_await f();
            else
                co_return f();
        }
        auto st = std::make_shared<detail::ResultState<R>>();
        executor_->post([st, f = std::move(f)]() mutable { detail::runIsolated<R>(st, std::move(f)); });
        co_return co_await detail::ResultAwaiter<R>(st);
    }

private:
    std::shared_ptr<Executor> executor_;
};

// The actor of the main (QCoreApplication) thread: a fact of the process, like its main thread,
// so it has no instance to hand around.
class MainActor
{
public:
    static bool isIsolated();
    // Off the main thread: stops the process in debug builds, logs a critical message in release
    // builds.
    static void assertIsolated();
    template<typename F>
    static auto isolated(F f)
    {
        return actor().isolated(std::move(f));
    }

private:
    static Actor& actor();
};

} // namespace fdn
