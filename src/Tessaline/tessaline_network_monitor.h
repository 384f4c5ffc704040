// Whether a usable network path exists, kept up to date while the monitor lives; and a set of
// weakly held observers that are called on one queue.
#pragma once

#include "Platform/NetworkPath/network_path.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Tessaline {

class NetworkMonitor
{
public:
    // False until the monitor's first answer.
    explicit NetworkMonitor(std::unique_ptr<NetworkPath::PathMonitor> pathMonitor);

    bool isNetworkAvailable() const { return m_available->load(); }
    void setNetworkAvailable(bool available) { m_available->store(available); }

private:
    std::shared_ptr<std::atomic<bool>> m_available = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<NetworkPath::PathMonitor> m_pathMonitor;
};

// Observers are held weakly: one that is destroyed drops out by itself. Every call is posted to
// the execution queue, never made on the invoking thread. Not locked: its owner serializes calls.
template<typename Observer>
class MulticastDelegate
{
public:
    using Queue = std::function<void(std::function<void()>)>;

    explicit MulticastDelegate(Queue executionQueue) : m_executionQueue(std::move(executionQueue)) {}

    void add(const std::shared_ptr<Observer>& observer)
    {
        std::erase_if(m_delegates, [](const auto& member) { return member.expired(); });
        for (const auto& member : m_delegates) {
            if (member.lock() == observer)
                return;
        }
        m_delegates.push_back(observer);
    }

    void remove(const std::shared_ptr<Observer>& observer)
    {
        for (auto it = m_delegates.begin(); it != m_delegates.end(); ++it) {
            if (it->lock() == observer) {
                m_delegates.erase(it);
                return;
            }
        }
    }

    // Each live observer gets its own posted task, which keeps it alive until it has run.
    void invoke(const std::function<void(Observer&)>& block)
    {
        std::vector<std::shared_ptr<Observer>> snapshot;
        for (const auto& member : m_delegates) {
            if (auto observer = member.lock())
                snapshot.push_back(std::move(observer));
        }
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
            m_executionQueue([observer = *it, block] { block(*observer); });
    }

    qsizetype count() const
    {
        return std::count_if(m_delegates.begin(), m_delegates.end(), [](const auto& m) { return !m.expired(); });
    }

private:
    std::vector<std::weak_ptr<Observer>> m_delegates;
    Queue m_executionQueue;
};

} // namespace Tessaline
