#pragma once
// Blocking work (model, file) on the work pool (`thread_pool.h`), awaited from the caller's
// executor: the caller resumes there with the job's value, or its exception rethrown.

#include "Foundation/oneshot.h"
#include "Foundation/thread_pool.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <type_traits>

namespace fdn {

template<typename F>
auto inBackground(F f) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::ResultState<R>>();
    startInThreadPool([state, f = std::move(f)]() mutable { detail::fulfil<R>(*state, f); });
    co_return co_await detail::ResultAwaiter<R>(state);
}

} // namespace fdn
