// Fans one sequence of values out to any number of streams, each of which receives every value
// sent after it subscribed. Confined to the main executor; a stream whose consumer stops is
// forgotten on the main executor's next turn.
#pragma once

#include "Foundation/executor.h"
#include "Foundation/stream.h"

#include <QUuid>

#include <map>
#include <memory>
#include <vector>

namespace vorela::voices {

template<typename T>
class AsyncBroadcaster
{
public:
    AsyncBroadcaster() = default;
    AsyncBroadcaster(const AsyncBroadcaster&) = delete;
    AsyncBroadcaster& operator=(const AsyncBroadcaster&) = delete;

    // Open streams end with the broadcaster.
    ~AsyncBroadcaster()
    {
        for (auto& [id, continuation] : m_state->continuations)
            continuation.finish();
    }

    // Unbounded buffering; already finished once the broadcaster is.
    fdn::AsyncStream<T> stream()
    {
        auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        if (m_state->isTerminated) {
            continuation.finish();
            return std::move(stream);
        }
        const QUuid id = QUuid::createUuid();
        continuation.onTermination([weak = std::weak_ptr<State>(m_state), id](fdn::Termination) {
            fdn::mainExecutor().post([weak, id] {
                if (auto state = weak.lock())
                    state->continuations.erase(id);
            });
        });
        m_state->continuations.emplace(id, std::move(continuation));
        return std::move(stream);
    }

    void broadcast(const T& value)
    {
        for (auto& [id, continuation] : m_state->continuations)
            continuation.yield(value);
    }

    void finish()
    {
        m_state->isTerminated = true;
        std::map<QUuid, fdn::StreamContinuation<T>> taken;
        taken.swap(m_state->continuations);
        for (auto& [id, continuation] : taken)
            continuation.finish();
    }

    bool isTerminated() const { return m_state->isTerminated; }
    std::size_t subscriberCount() const { return m_state->continuations.size(); }

private:
    struct State
    {
        std::map<QUuid, fdn::StreamContinuation<T>> continuations;
        bool isTerminated = false;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vorela::voices
