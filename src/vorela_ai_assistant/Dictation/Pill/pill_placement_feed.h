#pragma once
// The pill's placement to its subscribers: each hears the placement of the moment it joins (none
// while the pill is hidden), then every change once. Main thread.

#include "Dictation/Pill/pill_screen_geometry.h"

#include "Foundation/stream.h"

#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorela {

class PillPlacementFeed
{
public:
    using Placement = std::optional<PillPlacement>;

    // `current` is asked on the main thread while `owner` lives, after this returns.
    fdn::AsyncStream<Placement> subscribe(std::weak_ptr<const void> owner, std::function<Placement()> current);
    bool hasSubscribers() const { return !m_continuations.empty(); }
    // Sends `placement` when it differs from the last one sent.
    void publish(const Placement& placement);

private:
    std::map<QUuid, fdn::StreamContinuation<Placement>> m_continuations;
    Placement m_lastSent;
};

} // namespace vorela
