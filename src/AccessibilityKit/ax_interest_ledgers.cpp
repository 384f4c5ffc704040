#include "AccessibilityKit/ax_interest_ledgers.h"

namespace AccessibilityKit {

size_t qHash(const AXNotificationInterestToken& token, size_t seed)
{
    return qHashMulti(seed, token.id, token.pid);
}

AXNotificationInterestLedger::Declared AXNotificationInterestLedger::declare(const QSet<AXNotificationKind>& kinds,
                                                                             qint32 pid)
{
    const AXNotificationInterestToken token{QUuid::createUuid(), pid};
    m_declarations.insert(token, Declaration{pid, kinds});
    QHash<AXNotificationKind, qsizetype> counts = m_counts.value(pid);
    QSet<AXNotificationKind> newlyNeeded;
    for (const AXNotificationKind kind : kinds) {
        qsizetype& count = counts[kind];
        if (count == 0)
            newlyNeeded.insert(kind);
        ++count;
    }
    m_counts.insert(pid, counts);
    return {token, newlyNeeded};
}

std::optional<AXNotificationInterestLedger::Withdrawn> AXNotificationInterestLedger::withdraw(
    const AXNotificationInterestToken& token)
{
    const auto found = m_declarations.constFind(token);
    if (found == m_declarations.constEnd())
        return std::nullopt;
    const Declaration declaration = *found;
    m_declarations.erase(found);
    QHash<AXNotificationKind, qsizetype> counts = m_counts.value(declaration.pid);
    QSet<AXNotificationKind> noLongerNeeded;
    for (const AXNotificationKind kind : declaration.kinds) {
        const auto count = counts.find(kind);
        if (count == counts.end())
            continue;
        if (*count > 1) {
            --*count;
        } else {
            counts.erase(count);
            noLongerNeeded.insert(kind);
        }
    }
    if (counts.isEmpty())
        m_counts.remove(declaration.pid);
    else
        m_counts.insert(declaration.pid, counts);
    return Withdrawn{declaration.pid, noLongerNeeded};
}

QSet<AXNotificationKind> AXNotificationInterestLedger::kinds(qint32 pid) const
{
    QSet<AXNotificationKind> kinds;
    const QHash<AXNotificationKind, qsizetype> counts = m_counts.value(pid);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        kinds.insert(it.key());
    return kinds;
}

void AXNotificationInterestLedger::removeAll()
{
    m_declarations.clear();
    m_counts.clear();
}

void AXFocusSubscriptionLedger::track(const AXObservedElementKey& key, qint32 pid)
{
    QList<AXObservedElementKey>& keys = m_tracked[pid];
    if (!keys.contains(key))
        keys.append(key);
}

void AXFocusSubscriptionLedger::untrack(const Platform::Accessibility::ElementHandle& element, qint32 pid)
{
    const auto found = m_tracked.find(pid);
    if (found == m_tracked.end())
        return;
    found->removeIf([&element](const AXObservedElementKey& key) { return key.element == element; });
    if (found->isEmpty())
        m_tracked.erase(found);
}

void AXFocusSubscriptionLedger::hold(const AXObservedElementKey& key)
{
    increment(m_held, key);
}

void AXFocusSubscriptionLedger::unhold(const AXObservedElementKey& key)
{
    decrement(m_held, key);
}

void AXFocusSubscriptionLedger::beginInFlight(const AXObservedElementKey& key)
{
    increment(m_inFlight, key);
}

void AXFocusSubscriptionLedger::endInFlight(const AXObservedElementKey& key)
{
    decrement(m_inFlight, key);
}

QList<AXObservedElementKey> AXFocusSubscriptionLedger::forget(qint32 pid)
{
    const QList<AXObservedElementKey> keys = m_tracked.take(pid);
    for (const AXObservedElementKey& key : keys) {
        m_inFlight.remove(key);
        m_held.remove(key);
    }
    return keys;
}

void AXFocusSubscriptionLedger::increment(Counts& counts, const AXObservedElementKey& key)
{
    ++counts[key];
}

void AXFocusSubscriptionLedger::decrement(Counts& counts, const AXObservedElementKey& key)
{
    const auto count = counts.find(key);
    if (count == counts.end())
        return;
    if (*count < 2)
        counts.erase(count);
    else
        --*count;
}

} // namespace AccessibilityKit
