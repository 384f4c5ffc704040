#pragma once
// A stream that exists from its owner's creation and is taken once: the first take gets it with
// everything yielded so far, a later take gets a stream that has already ended.

#include "Foundation/stream.h"

#include <optional>

namespace vorela {

template<typename T>
class OnceTakenStream
{
public:
    OnceTakenStream()
    {
        auto pair = fdn::makeStream<T>();
        m_stream.emplace(std::move(pair.stream));
        m_continuation = pair.continuation;
    }
    void yield(T value) const { m_continuation.yield(std::move(value)); }
    void finish() const { m_continuation.finish(); }
    fdn::AsyncStream<T> take()
    {
        if (m_stream) {
            fdn::AsyncStream<T> stream = std::move(*m_stream);
            m_stream.reset();
            return stream;
        }
        auto ended = fdn::makeStream<T>();
        ended.continuation.finish();
        return std::move(ended.stream);
    }

private:
    std::optional<fdn::AsyncStream<T>> m_stream;
    fdn::StreamContinuation<T> m_continuation;
};

} // namespace vorela
