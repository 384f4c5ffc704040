// Follows the network monitor for the playback service on the main thread: the first status
// (connected until the monitor has one), each change after it, and the debounce that lets a loss
// count only when it lasts.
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

    ~ConnectivityWatch();

    // `first` hears the monitor's status, `changed` every update after it.
    void start(std::shared_ptr<NetworkMonitoring> monitor, Handler first, Handler changed);
    // Calls `lost` after `interval` unless cancelled or replaced first.
    void debounceLoss(fdn::Duration interval, std::function<void()> lost);
    bool isLossPending() const { return m_pendingLoss.isValid(); }
    void cancelPendingLoss();
    // The pending loss has been acted on.
    void lossHandled() { m_pendingLoss = {}; }

private:
    fdn::TaskHandle<void> m_observation;
    fdn::TaskHandle<void> m_pendingLoss;
};

} // namespace vorela::playback
