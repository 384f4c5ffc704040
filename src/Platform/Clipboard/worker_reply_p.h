// A clipboard thread's answer to a job posted from another thread.
#pragma once

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace Platform::Clipboard::detail {

// Resolves its result with the fallback when the job is dropped unrun (the thread ended).
template<typename T>
struct Reply
{
    fdn::OneShot<T> result;
    T fallback;
    Reply(fdn::OneShot<T> result, T fallback) : result(std::move(result)), fallback(std::move(fallback)) {}
    Reply(Reply&& other) noexcept : result(other.result), fallback(std::move(other.fallback)), moved(other.moved)
    {
        other.moved = true;
    }
    Reply& operator=(Reply&&) = delete;
    ~Reply()
    {
        if (!moved)
            result.resolve(std::move(fallback));
    }
    bool moved = false;
};

// `job` run on the clipboard's thread with the worker's queued events read before and after: a
// selection change still queued must be seen before we answer from our own item. The fallback
// when the worker no longer serves (`serves` false) or the thread ended with the job unrun.
template<typename T, typename Worker, typename Job, typename Serves, typename ReadQueued>
QCoro::Task<T> runOnWorker(fdn::Executor& thread, std::shared_ptr<Worker> worker, Job job, T fallback, Serves serves,
                           ReadQueued readQueued)
{
    fdn::OneShot<T> result;
    Reply<T> reply(result, fallback);
    auto run =
        [worker = std::move(worker), job = std::move(job), reply = std::move(reply), serves, readQueued]() mutable {
        reply.moved = true;
        if (!serves(*worker)) {
            reply.result.resolve(std::move(reply.fallback));
            return;
        }
        readQueued(*worker);
        reply.result.resolve(job(*worker));
        readQueued(*worker);
    };
    thread.post(std::move(run));
    std::optional<T> value = co_await result.wait();
    if (!value)
        co_return fallback;
    co_return std::move(*value);
}

} // namespace Platform::Clipboard::detail
