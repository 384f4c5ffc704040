#pragma once
// A named thread running jobs one at a time: the place for blocking work (files, databases)
// that actors must not do themselves. The thread starts with the first job.
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace fdn {

class SerialQueue
{
public:
    explicit SerialQueue(const QString& name);
    // A queue over a thread it shares with others (held as long as the queue lives): for short
    // jobs that never block, so one thread can serve several queues. Order, isCurrent(), sync
    // and run keep their meaning; a sync from another queue of the same thread runs this queue's
    // waiting jobs and then `f` right there, instead of waiting on a thread that is its own.
    SerialQueue(const QString& name, std::shared_ptr<EventLoopThread> sharedThread);
    // Runs the jobs already queued, then joins the thread (a shared one: only this queue ends).
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const noexcept;
    Executor& executor() const noexcept;
    bool isCurrent() const noexcept { return executor().isCurrent(); }

    // Queues `f` and returns at once.
    void async(Job f) { executor().post(std::move(f)); }

    // Runs `f` on the queue and blocks until it ends; returns its result or rethrows. Runs
    // inline when already on the queue (no self-deadlock).
    template<typename F>
    auto sync(F f) -> std::invoke_result_t<F&>
    {
        using R = std::invoke_result_t<F&>;
        if (isCurrent())
            return f();
        auto st = std::make_shared<detail::ResultState<R>>();
        OneShot<bool> done;
        executor().post([st, done, &f] {
            detail::fulfil<R>(*st, f);
            done.resolve(true);
        });
        if (executor().onItsThread())
            executor().runPending();
        else
            done.waitBlocking(Duration::max());
        return st->get();
    }

    // Like sync, bounded by `deadline` (real time, measured from now by its remaining()).
    // If `f` has not started by then it is withdrawn and nullopt is returned (false for void
    // jobs); once started it is waited for, since blocking work cannot be interrupted.
    template<typename F>
    auto syncUntil(const Deadline& deadline, F f)
    {
        using R = std::invoke_result_t<F&>;
        using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
        if (isCurrent() || executor().onItsThread()) {
            // Another queue of a shared thread: nothing else can run it meanwhile.
            if (!isCurrent()) {
                if constexpr (std::is_void_v<R>)
                    return Out((sync(std::move(f)), true));
                else
                    return Out(sync(std::move(f)));
            }
            if constexpr (std::is_void_v<R>) {
                f();
                return Out(true);
            } else {
                return Out(f());
            }
        }
        struct Shared
        {
            std::mutex m;
            bool started = false;
            bool withdrawn = false;
        };
        auto shared = std::make_shared<Shared>();
        auto st = std::make_shared<detail::ResultState<R>>();
        OneShot<bool> done;
        executor().post([shared, st, done, &f] {
            {
                std::lock_guard lock(shared->m);
                if (shared->withdrawn)
                    return;
                shared->started = true;
            }
            detail::fulfil<R>(*st, f);
            done.resolve(true);
        });
        if (!done.waitBlocking(deadline.remaining())) {
            std::lock_guard lock(shared->m);
            if (!shared->started) {
                shared->withdrawn = true;
                return Out{};
            }
        }
        done.waitBlocking(Duration::max());
        if constexpr (std::is_void_v<R>) {
            st->get();
            return Out(true);
        } else {
            return Out(st->get());
        }
    }

    // `co_await run(f)`: runs blocking `f` on the queue and continues the awaiting coroutine
    // on its own executor with the result, or rethrows there.
    template<typename F>
    auto run(F f) -> QCoro::Task<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        if (isCurrent())
            co_return f();
        auto st = std::make_shared<detail::ResultState<R>>();
        executor().post([st, f = std::move(f)]() mutable { detail::fulfil<R>(*st, f); });
        co_return co_await detail::ResultAwaiter<R>(st);
    }

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace fdn
