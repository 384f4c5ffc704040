#pragma once
// A test's reads of a stream into a vector: all of it until it ends, or the first few values.

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace fdn::testing {

// Every value until the stream ends, in order; waits while it stays open. The caller keeps the
// stream alive until the task ends.
template<typename T>
QCoro::Task<std::vector<T>> drain(AsyncStream<T>& stream)
{
    std::vector<T> values;
    while (std::optional<T> value = co_await stream.next())
        values.push_back(std::move(*value));
    co_return values;
}

namespace detail {
template<typename T>
QCoro::Task<std::vector<T>> drainOwned(AsyncStream<T> stream)
{
    co_return co_await drain(stream);
}
} // namespace detail

// The same for a stream handed over: the task keeps it.
template<typename T>
QCoro::Task<std::vector<T>> drain(AsyncStream<T>&& stream)
{
    return detail::drainOwned(std::move(stream));
}

// Up to `count` values, fewer when the stream ends first; the rest stays in the stream.
template<typename T>
QCoro::Task<std::vector<T>> take(AsyncStream<T>& stream, std::size_t count)
{
    std::vector<T> values;
    while (values.size() < count) {
        std::optional<T> value = co_await stream.next();
        if (!value)
            break;
        values.push_back(std::move(*value));
    }
    co_return values;
}

} // namespace fdn::testing
