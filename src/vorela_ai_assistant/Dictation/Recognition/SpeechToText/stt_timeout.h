#pragma once
// Bounds an operation in time: its value or error when it ends first, else STTError::timeout.
// The operation's stop token fires when the time runs out; a value that arrives later is dropped.

#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <stop_token>
#include <type_traits>

namespace vorela {

namespace detail {
// QCoro tasks cannot carry std::monostate.
struct NoTimeoutValue
{
};
template<typename T>
using TimeoutValue = std::conditional_t<std::is_void_v<T>, NoTimeoutValue, T>;

template<typename T>
QCoro::Task<TimeoutValue<T>> runForTimeout(const std::function<QCoro::Task<T>(std::stop_token)>& operation,
                                           std::stop_token token)
{
    if constexpr (std::is_void_v<T>) {
        co_await operation(std::move(token));
        co_return NoTimeoutValue{};
    } else {
        co_return co_await operation(std::move(token));
    }
}
} // namespace detail

template<typename T>
QCoro::Task<T> withTimeout(fdn::Clock& clock, fdn::Duration duration,
                           std::function<QCoro::Task<T>(std::stop_token)> operation)
{
    using Value = detail::TimeoutValue<T>;
    auto pair = fdn::makeThrowingStream<Value>();
    auto continuation = pair.continuation;
    auto runOperation = [operation = std::move(operation), continuation](std::stop_token token) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            Value value = co_await detail::runForTimeout<T>(operation, token);
            continuation.yield(std::move(value));
            continuation.finish();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            continuation.finish(failure);
    };
    auto runClock = [&clock, duration, continuation](std::stop_token token) -> QCoro::Task<void> {
        auto sleepContinuousCall = [&] { return clock.sleepContinuous(duration, token); };
        co_await fdn::attempt(sleepContinuousCall);
        continuation.finish(std::make_exception_ptr(STTError::timeout()));
    };
    auto operationTask = fdn::spawn(std::move(runOperation));
    auto clockTask = fdn::spawn(std::move(runClock));

    std::exception_ptr failure;
    std::optional<Value> first;
    try {
        first = co_await pair.stream.next();
    } catch (...) {
        failure = std::current_exception();
    }
    operationTask.cancel();
    clockTask.cancel();
    // The clock task may still be asleep; it must not outlive this call's reference to the clock.
    co_await clockTask.finished();
    if (failure)
        std::rethrow_exception(failure);
    if (!first)
        throw STTError::timeout();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*first);
}

} // namespace vorela
