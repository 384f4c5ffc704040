#pragma once
// A test's reads of a stream into a vector: all of it until it ends, the first few values, or
// every value as it comes while the test goes on.

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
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

namespace detail {
template<typename T>
QCoro::Task<std::vector<T>> takeOwned(AsyncStream<T> handed, std::size_t count)
{
    // A parameter would live as long as the task; the local goes when the take ends.
    AsyncStream<T> stream = std::move(handed);
    co_return co_await take(stream, count);
}
} // namespace detail

// The same for a stream handed over: the task keeps it and lets it go at its count, as a reader
// that stops there would.
template<typename T>
QCoro::Task<std::vector<T>> take(AsyncStream<T>&& stream, std::size_t count)
{
    return detail::takeOwned(std::move(stream), count);
}

// The values a background read of a stream has had so far. Read them on the thread the read runs
// on. Copies share one read; the last copy's end cancels it, so a test's stream is not read past
// the test.
template<typename T>
class Collection
{
public:
    const std::vector<T>& values() const { return data_->values; }
    std::size_t size() const { return data_->values.size(); }
    bool empty() const { return data_->values.empty(); }
    const T& operator[](std::size_t index) const { return data_->values.at(index); }
    auto begin() const { return data_->values.begin(); }
    auto end() const { return data_->values.end(); }
    const T& front() const { return data_->values.front(); }
    const T& back() const { return data_->values.back(); }
    // True once the stream has ended by itself (not by the read's cancel).
    bool ended() const { return data_->ended; }
    // Forgets the values so far, for a test that looks only at what comes next.
    void clear() const { data_->values.clear(); }
    // Stops the read for every copy and ends the stream; the values so far stay.
    void cancel() const { reading_->task.cancel(); }

private:
    template<typename U>
    friend Collection<U> collect(AsyncStream<U> stream, Executor& executor);

    struct Data
    {
        std::vector<T> values;
        bool ended = false;
    };
    struct Reading
    {
        TaskHandle<void> task;
        ~Reading() { task.cancel(); }
    };

    std::shared_ptr<Data> data_ = std::make_shared<Data>();
    std::shared_ptr<Reading> reading_ = std::make_shared<Reading>();
};

// Reads `stream` in the background on `executor` (from its queue, never inline), keeping every
// value in order; the collection keeps the stream.
template<typename T>
Collection<T> collect(AsyncStream<T> stream, Executor& executor)
{
    Collection<T> collection;
    collection.reading_->task = spawn(
        executor,
        [data = collection.data_, stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                std::optional<T> value = co_await stream.next(token);
                if (!value) {
                    data->ended = !token.stop_requested();
                    co_return;
                }
                data->values.push_back(std::move(*value));
            }
        });
    return collection;
}

// The same on the calling thread's executor, or the main one when it has none.
template<typename T>
Collection<T> collect(AsyncStream<T> stream)
{
    Executor* current = Executor::current();
    return collect(std::move(stream), current ? *current : mainExecutor());
}

} // namespace fdn::testing
