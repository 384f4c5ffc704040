#include "Dictation/Pill/pill_placement_feed.h"

#include "Foundation/executor.h"

namespace vorela {

fdn::AsyncStream<PillPlacementFeed::Placement> PillPlacementFeed::subscribe(std::weak_ptr<const void> owner,
                                                                            std::function<Placement()> current)
{
    auto [stream, continuation] = fdn::makeStream<Placement>(fdn::Buffering::unbounded());
    const QUuid id = QUuid::createUuid();
    continuation.onTermination([this, owner, id](fdn::Termination) {
        fdn::mainExecutor().post([this, owner, id] {
            if (auto alive = owner.lock())
                m_continuations.erase(id);
        });
    });
    fdn::mainExecutor().post([this, owner, id, continuation, current = std::move(current)] {
        auto alive = owner.lock();
        if (!alive) {
            continuation.finish();
            return;
        }
        if (continuation.isTerminated())
            return;
        m_continuations.emplace(id, continuation);
        continuation.yield(current());
    });
    return std::move(stream);
}

void PillPlacementFeed::publish(const Placement& placement)
{
    if (placement == m_lastSent)
        return;
    m_lastSent = placement;
    for (auto& [id, continuation] : m_continuations)
        continuation.yield(placement);
}

} // namespace vorela
