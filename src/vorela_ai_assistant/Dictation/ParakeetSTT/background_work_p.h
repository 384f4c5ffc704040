#pragma once
// Blocking model and file work on Qt's global thread pool, awaited from the caller's executor.

#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace vorela::parakeet_detail {

template<typename F>
auto inBackground(F f) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<fdn::detail::ResultState<R>>();
    QThreadPool::globalInstance()->start([state, f = std::move(f)]() mutable { fdn::detail::fulfil<R>(*state, f); });
    co_return co_await fdn::detail::ResultAwaiter<R>(state);
}

} // namespace vorela::parakeet_detail
