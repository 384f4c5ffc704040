// AccessibilityEventSource over the AT-SPI2 bus connection of an AtspiAccessibilityBus, on its
// thread. The registry is asked for each event type in use, of each application subscribed to
// only, and the bus for one match rule per application and signal; both follow subscriptions, a
// new connection and a restarted registry.
#pragma once

#include "Platform/Accessibility/atspi_events.h"

#include <chrono>
#include <memory>

namespace Platform::Accessibility {

class AtspiConnection;
class AtspiEventReceiver;

class AtspiEventSource final : public AccessibilityEventSource
{
public:
    struct Settings
    {
        EventLimits limits;
        // How often the connection is checked while anything is subscribed.
        std::chrono::milliseconds healthInterval{1000};
        std::chrono::milliseconds callTimeout{1000};
    };

    // `busThread` runs the connection.
    AtspiEventSource(AtspiConnection& connection, fdn::Executor& busThread, Settings settings);
    // On the bus thread.
    ~AtspiEventSource() override;
    AtspiEventSource(const AtspiEventSource&) = delete;
    AtspiEventSource& operator=(const AtspiEventSource&) = delete;

    fdn::Executor& executor() override;
    EventSubscriptionId subscribe(EventFilter filter, EventCallback onEvent, VanishedCallback onVanished) override;
    void unsubscribe(EventSubscriptionId id) override;
    EventCounters counters() const override;

private:
    void scheduleSync();
    // Whether the bus has been given less or more than the subscriptions need.
    bool isOutOfStep() const;
    QCoro::Task<> sync();
    void receive(const QDBusMessage& message);
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

    AtspiConnection& m_connection;
    fdn::Executor& m_busThread;
    const Settings m_settings;
    // Bus thread only from here on.
    Atspi::EventSubscriptionTable m_table;
    std::unique_ptr<AtspiEventReceiver> m_receiver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_syncRunning = false;
    bool m_syncAgain = false;
    // What the current connection has been given.
    quint64 m_generation = 0;
    bool m_watchingOwners = false;
    QSet<Atspi::Registration> m_registered;
    QSet<Atspi::MatchRule> m_rules;
};

} // namespace Platform::Accessibility
