#include "Playback/connectivity_watch_p.h"

#include "Foundation/errors.h"

namespace vorela::playback {

ConnectivityWatch::~ConnectivityWatch()
{
    m_observation.cancel();
    m_pendingLoss.cancel();
}

void ConnectivityWatch::start(std::shared_ptr<NetworkMonitoring> monitor, Handler first, Handler changed)
{
    auto body = [monitor, first = std::move(first),
                 changed = std::move(changed)](std::stop_token token) -> QCoro::Task<void> {
        fdn::AsyncStream<bool> stream = monitor->connectivityUpdates();
        if (token.stop_requested())
            co_return;
        // True until the monitor has its first status: the service never waits for one.
        const bool connected = co_await monitor->isConnectedNow();
        if (token.stop_requested() || !first(connected))
            co_return;
        while (!token.stop_requested()) {
            std::optional<bool> value = co_await stream.next(token);
            if (!value || !changed(*value))
                co_return;
        }
    };
    m_observation = fdn::spawn(std::move(body));
}

void ConnectivityWatch::follow(std::shared_ptr<NetworkMonitoring> monitor, fdn::Duration debounce,
                               std::weak_ptr<const void> owner, Transitions transitions)
{
    // The watch holds the owner only while it handles a value, so a released owner ends it.
    start(
        std::move(monitor),
        [owner, transitions](bool connected) {
        const std::shared_ptr<const void> alive = owner.lock();
        if (alive)
            transitions.status(connected);
        return alive != nullptr;
        },
        [this, owner, debounce, transitions](bool connected) {
        const std::shared_ptr<const void> alive = owner.lock();
        if (alive)
            onChange(connected, debounce, owner, transitions);
        return alive != nullptr;
    });
}

void ConnectivityWatch::onChange(bool connected, fdn::Duration debounce, const std::weak_ptr<const void>& owner,
                                 const Transitions& transitions)
{
    if (connected) {
        if (isLossPending()) {
            cancelPendingLoss();
            if (transitions.hasFallbackOverride())
                transitions.online();
        } else {
            transitions.online();
        }
        return;
    }
    debounceLoss(debounce, [this, owner, transitions] {
        if (!owner.lock())
            return;
        lossHandled();
        transitions.offline();
    });
}

void ConnectivityWatch::debounceLoss(fdn::Duration interval, std::function<void()> lost)
{
    m_pendingLoss.cancel();
    auto body = [interval, lost = std::move(lost), &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock.sleepContinuous(interval, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        if (token.stop_requested())
            co_return;
        lost();
    };
    m_pendingLoss = fdn::spawn(std::move(body));
}

void ConnectivityWatch::cancelPendingLoss()
{
    m_pendingLoss.cancel();
    m_pendingLoss = {};
}

} // namespace vorela::playback
