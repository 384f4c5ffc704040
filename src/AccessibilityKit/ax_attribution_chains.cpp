#include "AccessibilityKit/ax_attribution_chains.h"

namespace AccessibilityKit {

AXAttributionChains::AXAttributionChains(AXObservedValueReader reader, fdn::Executor& executor, Delivery deliver)
    : m_reader(std::move(reader))
    , m_executor(executor)
    , m_deliver(std::move(deliver))
{
}

void AXAttributionChains::attributeAndDeliver(AXNotificationKind kind, qint32 pid,
                                              const Platform::Accessibility::ElementHandle& element,
                                              AXDeferredAttribution attribution)
{
    const AXObservedElementKey key{element};
    const auto chain = m_chains.constFind(key);
    const bool hasChain = chain != m_chains.cend();
    if (!hasChain) {
        if (const auto* known = std::get_if<AXWriteAttribution>(&attribution)) {
            m_deliver(kind, pid, element, *known);
            return;
        }
    }
    std::optional<fdn::AnyTask> previous;
    if (hasChain)
        previous = fdn::AnyTask(chain->task);
    const QUuid id = QUuid::createUuid();
    auto body = [this, alive = Life(m_life), previous, attribution = std::move(attribution), reader = m_reader, pid,
                 element, kind, id](std::stop_token stop) {
        return decide(this, alive, previous, attribution, reader, pid, element, kind, id, std::move(stop));
    };
    // Entered before the task first runs: spawn only queues it.
    m_chains.insert(key, Chain{id, pid, fdn::spawn(m_executor, std::move(body))});
}

QCoro::Task<void> AXAttributionChains::decide(AXAttributionChains* chains, Life life,
                                              std::optional<fdn::AnyTask> previous, AXDeferredAttribution attribution,
                                              AXObservedValueReader reader, qint32 pid,
                                              Platform::Accessibility::ElementHandle element, AXNotificationKind kind,
                                              QUuid id, std::stop_token stop)
{
    if (previous)
        co_await previous->finished();
    const AXObservedElementKey key{element};
    AXWriteAttribution decided = AXWriteAttribution::external;
    if (const auto* probe = std::get_if<AXOwnWriteProbe>(&attribution)) {
        std::optional<QString> value;
        if (reader)
            value = co_await reader(pid, key);
        decided = probe->judge(value);
    } else {
        decided = std::get<AXWriteAttribution>(attribution);
    }
    if (stop.stop_requested() || life.expired())
        co_return;
    const auto entry = chains->m_chains.constFind(key);
    if (entry != chains->m_chains.cend() && entry->id == id)
        chains->m_chains.erase(entry);
    if (!chains->m_isStopped)
        chains->m_deliver(kind, pid, element, decided);
}

void AXAttributionChains::cancel(qint32 pid)
{
    for (auto it = m_chains.begin(); it != m_chains.end();) {
        if (it->pid == pid) {
            it->task.cancel();
            it = m_chains.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace AccessibilityKit
