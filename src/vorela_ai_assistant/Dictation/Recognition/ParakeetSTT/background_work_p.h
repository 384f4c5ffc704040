#pragma once
// Blocking model and file work on Qt's global thread pool, awaited from the caller's executor.

#include "Foundation/oneshot.h"
#include "Foundation/thread_pool.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <type_traits>

namespace vorela::parakeet_detail {

template<typename F>
auto inBackground(F f) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<fdn::detail::ResultState<R>>();
    fdn::startInThreadPool([state, f = std::move(f)]() mutable { fdn::detail::fulfil<R>(*state, f); });
    co_return co_await fdn::detail::ResultAwaiter<R>(state);
}

} // namespace vorela::parakeet_detail
