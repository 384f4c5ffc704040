#include "Platform/Accessibility/fake_accessibility_events.h"

#include <algorithm>

namespace Platform::Accessibility {

FakeAccessibilityEventSource::FakeAccessibilityEventSource(fdn::Executor& executor, EventLimits limits)
    : m_executor(executor)
    , m_table(limits)
{
}

void FakeAccessibilityEventSource::post(const AccessibilityEvent& event)
{
    m_table.deliver(event);
}

void FakeAccessibilityEventSource::vanish(const QString& busName)
{
    m_table.vanish(busName);
    sync();
}

void FakeAccessibilityEventSource::restartBus()
{
    if (!m_registeredTypes.isEmpty() || !m_rules.isEmpty())
        ++m_table.counters().reregistrations;
    m_registeredTypes.clear();
    m_rules.clear();
    sync();
}

EventSubscriptionId FakeAccessibilityEventSource::subscribe(EventFilter filter, EventCallback onEvent,
                                                            VanishedCallback onVanished)
{
    const EventSubscriptionId id = m_table.add(std::move(filter), std::move(onEvent), std::move(onVanished));
    sync();
    return id;
}

void FakeAccessibilityEventSource::unsubscribe(EventSubscriptionId id)
{
    m_table.remove(id);
    sync();
}

void FakeAccessibilityEventSource::sync()
{
    const QSet<QString> types = m_table.typesInUse();
    QStringList gone = (m_registeredTypes - types).values();
    QStringList added = (types - m_registeredTypes).values();
    std::sort(gone.begin(), gone.end());
    std::sort(added.begin(), added.end());
    for (const QString& type : std::as_const(gone))
        m_registryCalls.append(QStringLiteral("DeregisterEvent ") + type);
    for (const QString& type : std::as_const(added))
        m_registryCalls.append(QStringLiteral("RegisterEvent ") + type);
    m_registeredTypes = types;
    m_rules = m_table.rulesInUse();
}

} // namespace Platform::Accessibility
