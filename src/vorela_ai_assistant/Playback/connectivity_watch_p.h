// Follows the network monitor for the playback service on the main thread: the first status
// (connected until the monitor has one), each change after it, and the debounce that lets a loss
// count only when it lasts. A return within the debounce ends a fall-back only when one is on.
#pragma once

#include "Playback/playback_services.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela::playback {

class ConnectivityWatch
{
public:
    // Answers false once its owner is gone: the watch then ends.
    using Handler = std::function<bool(bool connected)>;

    // What the network's status and transitions do to the routing.
    struct Transitions
    {
        std::function<void(bool connected)> status;
        std::function<bool()> hasFallbackOverride;
        std::function<void()> offline;
        std::function<void()> online;
    };

    // Losses are debounced on `clock`.
    explicit ConnectivityWatch(fdn::Clock& clock = fdn::defaultClock()) : m_clock(clock) {}
    ~ConnectivityWatch();

    // The first status to `status`, then each loss that lasts `debounce` to `offline` and each
    // return to `online`, while `owner` lives.
    void follow(std::shared_ptr<NetworkMonitoring> monitor, fdn::Duration debounce, std::weak_ptr<const void> owner,
                Transitions transitions);

    // `first` hears the monitor's status, `changed` every update after it.
    void start(std::shared_ptr<NetworkMonitoring> monitor, Handler first, Handler changed);
    // Calls `lost` after `interval` unless cancelled or replaced first.
    void debounceLoss(fdn::Duration interval, std::function<void()> lost);
    bool isLossPending() const { return m_pendingLoss.isValid(); }
    void cancelPendingLoss();
    // The pending loss has been acted on.
    void lossHandled() { m_pendingLoss = {}; }

private:
    void onChange(bool connected, fdn::Duration debounce, const std::weak_ptr<const void>& owner,
                  const Transitions& transitions);

    fdn::Clock& m_clock;
    fdn::TaskHandle<void> m_observation;
    fdn::TaskHandle<void> m_pendingLoss;
};

} // namespace vorela::playback
