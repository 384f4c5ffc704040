#pragma once

// The adapters' bridged streams: a stream of `convert`ed values of `source`, fed by a main-thread
// task that ends with either side.

#include "Foundation/executor.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

namespace vorela {

template<typename Out, typename In, typename F>
fdn::AsyncStream<Out> bridgedStream(fdn::AsyncStream<In> source, F convert)
{
    auto [stream, continuation] = fdn::makeStream<Out>();
    auto body = [source = std::move(source), sink = continuation,
                 convert = std::move(convert)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await source.next(token)) {
            if (sink.yield(convert(*value)) == fdn::YieldResult::Terminated)
                co_return;
        }
        sink.finish();
    };
    const auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
    continuation.onTermination([handle](fdn::Termination) { handle.cancel(); });
    return std::move(stream);
}

} // namespace vorela
