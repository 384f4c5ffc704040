#pragma once

// The bus thread's connection to the accessibility bus and what is known per connection (each
// application's offset unit, which bus names are of this process), and one read's calls over it.
// Bus thread only, but for construction and destruction.

#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/atspi_mapping.h"
#include "Platform/Accessibility/atspi_replies_p.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QHash>
#include <QCoro/QCoroTask>

#include <optional>

namespace Platform::Accessibility {

namespace Atspi {
// The registry's root: the element that answers for the whole desktop.
inline ElementHandle desktopElement()
{
    return {registryService, rootPath};
}
} // namespace Atspi

class AtspiConnection
{
public:
    using Timeout = AccessibilityBus::Timeout;

    explicit AtspiConnection(fdn::Executor& busThread);
    AtspiConnection(const AtspiConnection&) = delete;
    AtspiConnection& operator=(const AtspiConnection&) = delete;

    // The connection, opened when missing (blocking the bus thread while it is made, never
    // another); false when the bus cannot be had, and for a second after a failed attempt.
    QCoro::Task<bool> ensureConnected(Timeout timeout);
    // Drops the connection; the next ensureConnected opens a new one.
    void close();
    bool isConnected() const { return m_bus && m_bus->isConnected(); }
    // Counts connections made, so the event source sees when it must register again.
    quint64 generation() const { return m_generation; }
    // Only while connected.
    QDBusConnection connection() const { return *m_bus; }

    // Fails at once as disconnected without a connection.
    QDBusPendingCall send(const QDBusMessage& message, Timeout timeout);
    // How the application counts text offsets, from its toolkit; kept per connection.
    QCoro::Task<Atspi::OffsetUnit> offsetUnit(QString busName, Timeout timeout);
    // The applications not of this process: ours answers on a main thread that may be the one
    // waiting for the search.
    QCoro::Task<QList<ElementHandle>> otherApplications(QList<ElementHandle> applications, Timeout timeout);

private:
    fdn::Executor& m_busThread;
    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    QElapsedTimer m_lastConnectAttempt;
    QHash<QString, Atspi::OffsetUnit> m_offsetUnits;
    // Whether a bus name is of this process; a unique name is not given twice on one bus.
    QHash<QString, bool> m_ownBusNames;
    const qint64 m_ownProcess;
    quint64 m_generation = 0;
};

// One read's bus calls on one element, shared by the attributes that need the same call.
class AtspiBatch
{
public:
    using Timeout = AccessibilityBus::Timeout;

    AtspiBatch(AtspiConnection& connection, ElementHandle element, Timeout timeout)
        : connection(connection)
        , element(std::move(element))
        , timeout(timeout)
    {
    }

    Atspi::SharedReply call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        const QString key = Atspi::callKey(interface, method, arguments);
        if (const auto it = m_calls.constFind(key); it != m_calls.constEnd())
            return *it;
        Atspi::SharedReply pending(connection.send(Atspi::methodCall(element, interface, method, arguments), timeout));
        m_calls.insert(key, pending);
        return pending;
    }

    Atspi::SharedReply property(const QString& interface, const QString& name)
    {
        return call(Atspi::propertiesInterface, QString::fromLatin1("Get"), Atspi::args(interface, name));
    }

    Atspi::SharedReply role() { return call(Atspi::accessibleInterface, QString::fromLatin1("GetRole")); }
    Atspi::SharedReply state() { return call(Atspi::accessibleInterface, QString::fromLatin1("GetState")); }
    Atspi::SharedReply attributes() { return call(Atspi::accessibleInterface, QString::fromLatin1("GetAttributes")); }
    Atspi::SharedReply characterCount()
    {
        return property(Atspi::textInterface, QString::fromLatin1("CharacterCount"));
    }

    AtspiConnection& connection;
    const ElementHandle element;
    const Timeout timeout;
    // The element's text once read whole, in UTF-16.
    std::optional<Reply<QString>> text;
    // Nothing else of the element is read with it: no other read shares its text.
    bool readsOneAttribute = false;

private:
    QHash<QString, Atspi::SharedReply> m_calls;
};

} // namespace Platform::Accessibility
