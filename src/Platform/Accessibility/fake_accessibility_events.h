// An in-memory AccessibilityEventSource for tests: the same subscription table as the bus
// implementation; tests post events, make applications vanish and restart the bus, and read
// what the registry and the bus were asked for.
#pragma once

#include "Platform/Accessibility/atspi_events.h"

namespace Platform::Accessibility {

class FakeAccessibilityEventSource final : public AccessibilityEventSource
{
public:
    explicit FakeAccessibilityEventSource(fdn::Executor& executor, EventLimits limits = {});

    // Scripting.
    // Delivered as the bus would: to the subscriptions of event.sender whose path and type match.
    void post(const AccessibilityEvent& event);
    // A signal whose body could not be read.
    void postMalformed() { m_table.countMalformed(); }
    // The application's name left the bus.
    void vanish(const QString& busName);
    // The connection was lost and made again: what is in use is registered anew.
    void restartBus();

    // Observation: "RegisterEvent <type>" and "DeregisterEvent <type>", in order.
    const QStringList& registryCalls() const { return m_registryCalls; }
    const QSet<QString>& registeredTypes() const { return m_registeredTypes; }
    const QSet<Atspi::MatchRule>& matchRules() const { return m_rules; }

    fdn::Executor& executor() override { return m_executor; }
    EventSubscriptionId subscribe(EventFilter filter, EventCallback onEvent, VanishedCallback onVanished) override;
    void unsubscribe(EventSubscriptionId id) override;
    EventCounters counters() const override { return m_table.counters(); }

private:
    void sync();

    fdn::Executor& m_executor;
    Atspi::EventSubscriptionTable m_table;
    QStringList m_registryCalls;
    QSet<QString> m_registeredTypes;
    QSet<Atspi::MatchRule> m_rules;
};

} // namespace Platform::Accessibility
