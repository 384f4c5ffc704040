// The network state contract every network-aware part of the application reads: connectivity,
// a three-level quality, captive-portal findings and a snapshot for the dictation session log.
#pragma once

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela::speech {

enum class NetworkStatus { stable, low, offline };

// The case name.
QString toString(NetworkStatus status);

struct CaptivePortalEvent
{
    // True: the probe got status 200 but not the expected page; false: an earlier finding cleared.
    bool detected = false;
    QString probeURL;
    // Up to 200 characters of the page, only with a finding.
    std::optional<QString> responseExcerpt;

    friend bool operator==(const CaptivePortalEvent&, const CaptivePortalEvent&) = default;
};

// The network as the dictation session log records it.
struct NetworkSnapshot
{
    struct InterfaceInfo
    {
        QString name;
        // "wifi", "cellular", "wiredEthernet", "loopback", "other" or "unknown".
        QString type;

        friend bool operator==(const InterfaceInfo&, const InterfaceInfo&) = default;
    };

    bool isConnected = false;
    bool isExpensive = false;
    bool isConstrained = false;
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;
    std::vector<InterfaceInfo> interfaces;

    friend bool operator==(const NetworkSnapshot&, const NetworkSnapshot&) = default;
};

// Fans one producer out to any number of streams (unbounded, no replay). Safe from any thread;
// values are yielded outside the lock. Never finishes its streams: ending a stream unsubscribes.
template<typename T>
class AsyncStreamBroadcast
{
public:
    AsyncStreamBroadcast() = default;
    AsyncStreamBroadcast(const AsyncStreamBroadcast&) = delete;
    AsyncStreamBroadcast& operator=(const AsyncStreamBroadcast&) = delete;

    fdn::AsyncStream<T> makeStream()
    {
        auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        const QUuid id = QUuid::createUuid();
        std::weak_ptr<Subscribers> weakSubscribers = m_subscribers;
        continuation.onTermination([weakSubscribers, id](fdn::Termination) {
            if (const auto subscribers = weakSubscribers.lock()) {
                const std::lock_guard lock(subscribers->lock);
                subscribers->continuations.erase(id);
            }
        });
        {
            const std::lock_guard lock(m_subscribers->lock);
            if (!continuation.isTerminated())
                m_subscribers->continuations.emplace(id, std::move(continuation));
        }
        return std::move(stream);
    }

    void yield(const T& value)
    {
        std::vector<fdn::StreamContinuation<T>> continuations;
        {
            const std::lock_guard lock(m_subscribers->lock);
            for (const auto& [id, continuation] : m_subscribers->continuations)
                continuations.push_back(continuation);
        }
        for (const auto& continuation : continuations)
            continuation.yield(value);
    }

    std::size_t subscriberCount() const
    {
        const std::lock_guard lock(m_subscribers->lock);
        return m_subscribers->continuations.size();
    }

private:
    struct Subscribers
    {
        std::mutex lock;
        std::map<QUuid, fdn::StreamContinuation<T>> continuations;
    };
    std::shared_ptr<Subscribers> m_subscribers = std::make_shared<Subscribers>();
};

class NetworkMonitoring
{
public:
    virtual ~NetworkMonitoring() = default;

    // Waits for the first status (within a limit), then the connectivity.
    virtual QCoro::Task<bool> isConnected() = 0;
    // Never waits: the connectivity once a first status exists, true before that.
    virtual QCoro::Task<bool> isConnectedNow() = 0;
    // Waits for the first status (within a limit), then the status.
    virtual QCoro::Task<NetworkStatus> currentNetworkStatus() = 0;
    // New streams of the values announced from now on.
    virtual fdn::AsyncStream<bool> connectivityUpdates() = 0;
    virtual fdn::AsyncStream<NetworkStatus> networkStatusUpdates() = 0;
    virtual QCoro::Task<void> start() = 0;
    // Probes reachability now and returns once the result is in.
    virtual QCoro::Task<void> checkReachabilityNow() = 0;
    virtual QCoro::Task<NetworkSnapshot> networkSnapshot() = 0;
    // The captive-portal event not yet taken, which is then cleared.
    virtual QCoro::Task<std::optional<CaptivePortalEvent>> takeCaptivePortalEvent() = 0;
};

} // namespace vorela::speech
