// A serial queue of rebuild requests: producers on any thread, one consumer on the queue's
// actor running the requests one at a time in arrival order.
#pragma once

#include "Foundation/actor.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <cstddef>

namespace voicekit {

// A request the queue can run: one awaited step that never throws.
template<typename T>
concept NonThrowingRequest = std::movable<T> && requires(T& request)
{
    {
        request.perform()
        } -> std::same_as<QCoro::Task<void>>;
};

// The thread the section rebuilds of the whole process run on; it is stopped when the
// application object goes and never deleted, so late actors on it stay safe.
fdn::Executor& sectionUpdateExecutor();

template<NonThrowingRequest T>
class UpdateQueue final : public fdn::Actor
{
public:
    // Waiting requests beyond this drop the oldest waiting one; the running one is never cancelled.
    static constexpr std::size_t bufferLimit = 10;

    explicit UpdateQueue(fdn::Executor& executor = sectionUpdateExecutor()) : fdn::Actor(executor)
    {
        auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::newest(bufferLimit));
        m_continuation = std::move(continuation);
        // The consumer holds only the stream, so it never keeps the queue alive.
        auto consume = [stream = std::move(stream)]() mutable { return consumeAll(std::move(stream)); };
        fdn::spawn(executor, std::move(consume));
    }

    // Ends the stream: the consumer stops after the request in progress and those still waiting,
    // which find their owner gone.
    ~UpdateQueue() override { m_continuation.finish(); }

    // Any thread; never waits. A request after the end is dropped.
    const fdn::StreamContinuation<T>& continuation() const { return m_continuation; }
    void enqueue(T request) const { (void)m_continuation.yield(std::move(request)); }

private:
    static QCoro::Task<void> consumeAll(fdn::AsyncStream<T> stream)
    {
        while (auto request = co_await stream.next()) {
            co_await request->perform();
        }
    }

    fdn::StreamContinuation<T> m_continuation;
};

} // namespace voicekit
