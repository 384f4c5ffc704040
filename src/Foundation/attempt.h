#pragma once
// Awaiting a call and keeping its exception as a value, to be handled after the await (a catch
// handler cannot await, and its exception would otherwise end the caller).
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace fdn {

// How an awaited call ended: its value, or the exception it threw (then `value` is empty). It reads
// as its exception, so a caller that needs no value writes
// `std::exception_ptr failure = co_await attempt(call);`.
template<typename T>
struct Attempt
{
    std::optional<T> value;
    std::exception_ptr failure;
    operator std::exception_ptr() const { return failure; } // NOLINT(google-explicit-constructor)

    // Moves the value, if any, into `target` (left as it was after a failure); gives the failure.
    template<typename U>
    std::exception_ptr into(U& target) &&
    {
        if (value)
            target = std::move(*value);
        return failure;
    }
};

// A call without a value gives only its exception (null when it returned).
template<>
struct Attempt<void>
{
    std::exception_ptr failure;
    operator std::exception_ptr() const { return failure; } // NOLINT(google-explicit-constructor)
};

namespace detail {

template<typename A>
decltype(auto) awaiterOf(A&& awaitable)
{
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); })
        return std::forward<A>(awaitable).operator co_await();
    else if constexpr (requires { operator co_await(std::forward<A>(awaitable)); })
        return operator co_await(std::forward<A>(awaitable));
    else
        return std::forward<A>(awaitable);
}

template<typename A>
using AwaitedValue = std::decay_t<decltype(awaiterOf(std::declval<A>()).await_resume())>;

template<typename W>
struct AttemptedValue
{
    using type = AwaitedValue<W>;
};
template<typename W>
requires std::is_invocable_v<W&>
struct AttemptedValue<W>
{
    using type = AwaitedValue<std::invoke_result_t<W&>>;
};

} // namespace detail

// Awaits `work` and gives how it ended. Every exception is caught, a CancellationError too.
// `work` is an awaitable, or a callable giving one: a callable is called inside, so an exception
// thrown by the call itself, before anything is awaited, is caught as well. Name a capturing
// lambda before passing it (g++ 12 miscompiles one built in the co_await's own expression).
template<typename W>
auto attempt(W work) -> QCoro::Task<Attempt<typename detail::AttemptedValue<W>::type>>
{
    using R = typename detail::AttemptedValue<W>::type;
    Attempt<R> out;
    try {
        if constexpr (std::is_invocable_v<W&>) {
            if constexpr (std::is_void_v<R>)
                co_await work();
            else
                out.value.emplace(co_await work());
        } else {
            if constexpr (std::is_void_v<R>)
                co_await std::move(work);
            else
                out.value.emplace(co_await std::move(work));
        }
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

} // namespace fdn
