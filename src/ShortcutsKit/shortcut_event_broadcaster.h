#pragma once

// Fans values out to any number of asynchronous subscribers. Each subscriber gets every value
// yielded after it subscribed, in order; one that falls behind keeps only the newest 100.

#include "Foundation/stream.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace ShortcutsKit {

template<typename T>
class ShortcutEventBroadcaster
{
public:
    static constexpr std::size_t kBufferedPerSubscriber = 100;

    ShortcutEventBroadcaster() : m_storage(std::make_shared<Storage>()) {}
    ShortcutEventBroadcaster(const ShortcutEventBroadcaster&) = delete;
    ShortcutEventBroadcaster& operator=(const ShortcutEventBroadcaster&) = delete;

    // A stream ends when its consumer drops or cancels it, which removes the subscription.
    fdn::AsyncStream<T> subscribe()
    {
        const QUuid id = QUuid::createUuid();
        auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::newest(kBufferedPerSubscriber));
        {
            std::lock_guard lock(m_storage->lock);
            m_storage->continuations.insert(id, continuation);
        }
        std::weak_ptr<Storage> weakStorage = m_storage;
        continuation.onTermination([weakStorage, id](fdn::Termination) {
            if (auto storage = weakStorage.lock()) {
                std::lock_guard lock(storage->lock);
                storage->continuations.remove(id);
            }
        });
        return std::move(stream);
    }

    // The lock is not held while yielding, so a subscription ending meanwhile cannot deadlock.
    void yield(const T& value)
    {
        std::vector<fdn::StreamContinuation<T>> continuations;
        {
            std::lock_guard lock(m_storage->lock);
            continuations.reserve(std::size_t(m_storage->continuations.size()));
            for (const auto& continuation : std::as_const(m_storage->continuations))
                continuations.push_back(continuation);
        }
        for (const auto& continuation : continuations)
            continuation.yield(value);
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(m_storage->lock);
        return std::size_t(m_storage->continuations.size());
    }

private:
    struct Storage
    {
        std::mutex lock;
        QHash<QUuid, fdn::StreamContinuation<T>> continuations;
    };
    std::shared_ptr<Storage> m_storage;
};

} // namespace ShortcutsKit
