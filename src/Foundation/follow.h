#pragma once
// Following a stream on behalf of an owner that may go first.
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace fdn {

// Why a follow ended.
enum class FollowEnd { Finished, OwnerGone, Cancelled };

namespace detail {

// A strong reference for the length of one handler call; null once the owner is gone.
template<typename O>
std::shared_ptr<O> lockOwner(const std::weak_ptr<O>& owner)
{
    return owner.lock();
}
template<typename O>
O* lockOwner(const QPointer<O>& owner)
{
    return owner.data();
}

template<typename Stream>
using StreamValue = typename decltype(std::declval<Stream&>().next().await_resume())::value_type;

} // namespace detail

// Hands each value of `stream` to `handle` while `owner` (a std::weak_ptr or a QPointer) lives:
// `handle(owner&, value)` or `handle(value)`. Ends when the stream ends, when the owner is gone
// (looked at before each wait and before each value, which is then dropped), or when `token` fires
// (values still buffered are dropped). The owner is held only while `handle` runs. An exception
// from the stream or from `handle` ends the follow and reaches the caller.
template<typename Owner, typename Stream, typename Handle>
QCoro::Task<FollowEnd> forEachWhileAlive(Owner owner, Stream stream, std::stop_token token, Handle handle)
{
    using Value = detail::StreamValue<Stream>;
    while (true) {
        if (!detail::lockOwner(owner))
            co_return FollowEnd::OwnerGone;
        // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
        std::optional<Value> value = co_await stream.next(token);
        if (token.stop_requested())
            co_return FollowEnd::Cancelled;
        if (!value)
            co_return FollowEnd::Finished;
        const auto self = detail::lockOwner(owner);
        if (!self)
            co_return FollowEnd::OwnerGone;
        if constexpr (std::is_invocable_v<Handle&, decltype(*self)&, Value&>)
            handle(*self, *value);
        else
            handle(*value);
    }
}

// Spawns forEachWhileAlive on `executor`; cancelling the task ends the follow.
template<typename Owner, typename Stream, typename Handle>
TaskHandle<void> followWhileAlive(Executor& executor, Owner owner, Stream stream, Handle handle)
{
    auto body = [owner = std::move(owner), stream = std::move(stream),
                 handle = std::move(handle)](std::stop_token token) mutable -> QCoro::Task<void> {
        co_await forEachWhileAlive(std::move(owner), std::move(stream), std::move(token), std::move(handle));
    };
    return spawn(executor, std::move(body));
}

// Spawns on the calling thread's executor, or the main executor when it has none.
template<typename Owner, typename Stream, typename Handle>
TaskHandle<void> followWhileAlive(Owner owner, Stream stream, Handle handle)
{
    Executor* ex = Executor::current();
    return followWhileAlive(ex ? *ex : mainExecutor(), std::move(owner), std::move(stream), std::move(handle));
}

} // namespace fdn
