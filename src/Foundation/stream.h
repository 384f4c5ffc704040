#pragma once
// Asynchronous streams: one consumer awaiting next(), any number of producers yielding
// through a thread-safe continuation, with a buffering policy.
#include "Foundation/executor.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace fdn {

struct Buffering
{
    enum class Policy { Unbounded, Newest, Oldest };
    Policy policy = Policy::Unbounded;
    std::size_t limit = 0;

    static Buffering unbounded() { return {}; }
    // Keeps the newest `n` waiting values: a full buffer drops its oldest.
    static Buffering newest(std::size_t n) { return {Policy::Newest, n}; }
    // Keeps the oldest `n` waiting values: a full buffer drops the incoming one.
    static Buffering oldest(std::size_t n) { return {Policy::Oldest, n}; }
};

enum class YieldResult { Enqueued, Dropped, Terminated };
enum class Termination { Finished, Cancelled };

namespace detail {

template<typename T>
class StreamState
{
public:
    explicit StreamState(Buffering b) : buffering_(b) {}

    YieldResult yield(T value)
    {
        std::unique_lock lock(m_);
        if (finished_ || cancelled_)
            return YieldResult::Terminated;
        if (waiter_) {
            slot_->emplace(std::move(value));
            auto [h, ex] = takeWaiter();
            lock.unlock();
            resumeOnExecutor(ex, h);
            return YieldResult::Enqueued;
        }
        switch (buffering_.policy) {
        case Buffering::Policy::Unbounded:
            break;
        case Buffering::Policy::Newest:
            if (buffering_.limit == 0)
                return YieldResult::Dropped;
            if (buffer_.size() >= buffering_.limit) {
                buffer_.pop_front();
                buffer_.push_back(std::move(value));
                return YieldResult::Dropped;
            }
            break;
        case Buffering::Policy::Oldest:
            if (buffer_.size() >= buffering_.limit)
                return YieldResult::Dropped;
            break;
        }
        buffer_.push_back(std::move(value));
        return YieldResult::Enqueued;
    }

    void finish() { terminate(Termination::Finished); }
    void cancel() { terminate(Termination::Cancelled); }

    // Delivers `value` last, whatever the buffering policy, and finishes the stream in one step.
    void finishWith(T value)
    {
        std::unique_lock lock(m_);
        if (finished_ || cancelled_)
            return;
        if (waiter_)
            slot_->emplace(std::move(value));
        else
            buffer_.push_back(std::move(value));
        finished_ = true;
        settle(lock, Termination::Finished);
    }

    void setOnTermination(std::function<void(Termination)> handler)
    {
        std::unique_lock lock(m_);
        if (handlerCalled_) {
            auto reason = *reason_;
            lock.unlock();
            if (handler)
                handler(reason);
            return;
        }
        onTermination_ = std::move(handler);
    }

    bool isTerminated() const
    {
        std::lock_guard lock(m_);
        return finished_ || cancelled_;
    }

    // Consumer side. Returns true when `out` is settled without waiting.
    bool tryTake(std::optional<T>& out)
    {
        std::lock_guard lock(m_);
        return tryTakeLocked(out);
    }
    // Registers the consumer unless a value or the end is already there.
    bool suspend(std::optional<T>& out, std::coroutine_handle<> h, std::shared_ptr<Executor> ex)
    {
        std::lock_guard lock(m_);
        if (tryTakeLocked(out))
            return false;
        waiter_ = h;
        waiterExecutor_ = std::move(ex);
        slot_ = &out;
        return true;
    }

private:
    bool tryTakeLocked(std::optional<T>& out)
    {
        if (cancelled_)
            return true;
        if (!buffer_.empty()) {
            out.emplace(std::move(buffer_.front()));
            buffer_.pop_front();
            return true;
        }
        return finished_;
    }

    std::pair<std::coroutine_handle<>, std::shared_ptr<Executor>> takeWaiter()
    {
        auto h = std::exchange(waiter_, nullptr);
        slot_ = nullptr;
        return {h, std::move(waiterExecutor_)};
    }

    void terminate(Termination reason)
    {
        std::unique_lock lock(m_);
        if (reason == Termination::Cancelled) {
            if (cancelled_)
                return;
            cancelled_ = true;
            buffer_.clear();
        } else {
            if (finished_ || cancelled_)
                return;
            finished_ = true;
        }
        settle(lock, reason);
    }

    // Wakes the consumer and runs the termination handler once the end is recorded.
    void settle(std::unique_lock<std::mutex>& lock, Termination reason)
    {
        std::pair<std::coroutine_handle<>, std::shared_ptr<Executor>> waiter;
        if (waiter_)
            waiter = takeWaiter();
        std::function<void(Termination)> handler;
        if (!handlerCalled_) {
            handlerCalled_ = true;
            reason_ = reason;
            handler = std::move(onTermination_);
        }
        lock.unlock();
        if (handler)
            handler(reason);
        if (waiter.first)
            resumeOnExecutor(waiter.second, waiter.first);
    }

    mutable std::mutex m_;
    const Buffering buffering_;
    std::deque<T> buffer_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::coroutine_handle<> waiter_;
    std::shared_ptr<Executor> waiterExecutor_;
    std::optional<T>* slot_ = nullptr;
    std::function<void(Termination)> onTermination_;
    bool handlerCalled_ = false;
    std::optional<Termination> reason_;
};

// Finishes the stream when the last continuation copy goes away, so a consumer never
// waits on a producer that no longer exists.
template<typename T>
struct ProducerRef
{
    explicit ProducerRef(std::shared_ptr<StreamState<T>> s) : state(std::move(s)) {}
    ~ProducerRef() { state->finish(); }
    ProducerRef(const ProducerRef&) = delete;
    ProducerRef& operator=(const ProducerRef&) = delete;
    std::shared_ptr<StreamState<T>> state;
};

} // namespace detail

// The single consumer side. Move-only; destroying it cancels the stream.
template<typename T>
class AsyncStream
{
public:
    AsyncStream() = default;
    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> s) : s_(std::move(s)) {}
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            s_ = std::move(other.s_);
        }
        return *this;
    }
    ~AsyncStream() { cancel(); }

    // `co_await next(token)`: the next value, or nullopt once the stream has finished (after
    // the buffered values) or was cancelled. A fired token cancels the stream.
    // Continues on the awaiting coroutine's executor.
    // Write `while (auto v = co_await s.next())`: g++ 12 miscompiles `while (co_await s.next())`
    // and other uses of a co_await result straight in a condition.
    class NextAwaiter
    {
    public:
        NextAwaiter(std::shared_ptr<detail::StreamState<T>> s, std::stop_token token)
            : s_(std::move(s))
            , token_(std::move(token))
        {
        }
        bool await_ready()
        {
            if (!s_)
                return true;
            if (token_.stop_requested()) {
                s_->cancel();
                return true;
            }
            return s_->tryTake(value_);
        }
        bool await_suspend(std::coroutine_handle<> h)
        {
            if (!s_->suspend(value_, h, Executor::currentShared()))
                return false;
            if (token_.stop_possible())
                stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(token_, [s = s_] { s->cancel(); });
            return true;
        }
        std::optional<T> await_resume()
        {
            stop_.reset();
            return std::move(value_);
        }

    private:
        std::shared_ptr<detail::StreamState<T>> s_;
        std::stop_token token_;
        std::optional<T> value_;
        std::unique_ptr<std::stop_callback<std::function<void()>>> stop_;
    };
    NextAwaiter next(std::stop_token token = {}) { return NextAwaiter(s_, std::move(token)); }

    void cancel()
    {
        if (s_)
            s_->cancel();
    }
    bool isValid() const noexcept { return s_ != nullptr; }

private:
    std::shared_ptr<detail::StreamState<T>> s_;
};

// The producer side. Copyable and thread-safe; when the last copy goes the stream finishes.
template<typename T>
class StreamContinuation
{
public:
    StreamContinuation() = default;
    explicit StreamContinuation(std::shared_ptr<detail::StreamState<T>> s)
        : p_(std::make_shared<detail::ProducerRef<T>>(std::move(s)))
    {
    }

    YieldResult yield(T value) const { return p_->state->yield(std::move(value)); }
    // Ends the stream; values already buffered are still delivered.
    void finish() const { p_->state->finish(); }
    // Ends the stream with `value` as its last element.
    void finishWith(T value) const { p_->state->finishWith(std::move(value)); }
    // Called exactly once, on the thread that ends the stream (at once if it already ended).
    void onTermination(std::function<void(Termination)> handler) const
    {
        p_->state->setOnTermination(std::move(handler));
    }
    bool isTerminated() const { return p_->state->isTerminated(); }

private:
    std::shared_ptr<detail::ProducerRef<T>> p_;
};

template<typename T>
struct StreamPair
{
    AsyncStream<T> stream;
    StreamContinuation<T> continuation;
};

template<typename T>
StreamPair<T> makeStream(Buffering buffering = Buffering::unbounded())
{
    auto state = std::make_shared<detail::StreamState<T>>(buffering);
    return {AsyncStream<T>(state), StreamContinuation<T>(state)};
}

// A stream that can end with an error: `next()` gives the values, then nullopt at a normal end,
// or throws the producer's error once the values before it are read.
template<typename T>
class AsyncThrowingStream
{
    using Element = std::variant<T, std::exception_ptr>;

public:
    AsyncThrowingStream() = default;
    explicit AsyncThrowingStream(AsyncStream<Element> inner) : inner_(std::move(inner)) {}

    class NextAwaiter
    {
    public:
        explicit NextAwaiter(typename AsyncStream<Element>::NextAwaiter inner) : inner_(std::move(inner)) {}
        bool await_ready() { return inner_.await_ready(); }
        bool await_suspend(std::coroutine_handle<> h) { return inner_.await_suspend(h); }
        std::optional<T> await_resume()
        {
            std::optional<Element> element = inner_.await_resume();
            if (!element)
                return std::nullopt;
            if (auto* error = std::get_if<std::exception_ptr>(&*element))
                std::rethrow_exception(*error);
            return std::get<T>(std::move(*element));
        }

    private:
        typename AsyncStream<Element>::NextAwaiter inner_;
    };
    // Same rules as AsyncStream::next(), including the g++ 12 one: store the result first.
    NextAwaiter next(std::stop_token token = {}) { return NextAwaiter(inner_.next(std::move(token))); }

    void cancel() { inner_.cancel(); }
    bool isValid() const noexcept { return inner_.isValid(); }

private:
    AsyncStream<Element> inner_;
};

template<typename T>
class ThrowingStreamContinuation
{
    using Element = std::variant<T, std::exception_ptr>;

public:
    ThrowingStreamContinuation() = default;
    explicit ThrowingStreamContinuation(StreamContinuation<Element> inner) : inner_(std::move(inner)) {}

    YieldResult yield(T value) const { return inner_.yield(Element(std::in_place_index<0>, std::move(value))); }
    void finish() const { inner_.finish(); }
    // Ends the stream with an error, delivered after the values already buffered. The error is
    // kept even under a dropping buffer policy.
    void finish(std::exception_ptr error) const
    {
        if (!error) {
            inner_.finish();
            return;
        }
        inner_.finishWith(Element(std::in_place_index<1>, std::move(error)));
    }
    void onTermination(std::function<void(Termination)> handler) const { inner_.onTermination(std::move(handler)); }
    bool isTerminated() const { return inner_.isTerminated(); }

private:
    StreamContinuation<Element> inner_;
};

template<typename T>
struct ThrowingStreamPair
{
    AsyncThrowingStream<T> stream;
    ThrowingStreamContinuation<T> continuation;
};

template<typename T>
ThrowingStreamPair<T> makeThrowingStream(Buffering buffering = Buffering::unbounded())
{
    auto [stream, continuation] = makeStream<std::variant<T, std::exception_ptr>>(buffering);
    return {AsyncThrowingStream<T>(std::move(stream)), ThrowingStreamContinuation<T>(std::move(continuation))};
}

// Fans values out to any number of subscriber streams.
template<typename T>
class Broadcaster
{
public:
    explicit Broadcaster(Buffering buffering = Buffering::unbounded()) : buffering_(buffering) {}
    ~Broadcaster() { finish(); }
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    // Registers a subscriber and yields `first` to it in one step, so no value sent at the
    // same time can come before it or be missed.
    AsyncStream<T> subscribe(std::optional<T> first = std::nullopt, std::optional<Buffering> buffering = std::nullopt)
    {
        auto [stream, continuation] = makeStream<T>(buffering.value_or(buffering_));
        std::lock_guard lock(m_);
        if (first)
            continuation.yield(std::move(*first));
        if (finished_)
            continuation.finish();
        else
            subscribers_.push_back(std::move(continuation));
        return std::move(stream);
    }

    void send(const T& value)
    {
        std::lock_guard lock(m_);
        std::erase_if(subscribers_,
                      [&](const StreamContinuation<T>& c) { return c.yield(value) == YieldResult::Terminated; });
    }

    void finish()
    {
        std::vector<StreamContinuation<T>> subscribers;
        {
            std::lock_guard lock(m_);
            finished_ = true;
            subscribers.swap(subscribers_);
        }
        for (auto& c : subscribers)
            c.finish();
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(m_);
        return std::count_if(subscribers_.begin(), subscribers_.end(),
                             [](const StreamContinuation<T>& c) { return !c.isTerminated(); });
    }

private:
    const Buffering buffering_;
    mutable std::mutex m_;
    std::vector<StreamContinuation<T>> subscribers_;
    bool finished_ = false;
};

} // namespace fdn
