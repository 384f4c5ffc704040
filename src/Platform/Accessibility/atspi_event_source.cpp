#include "Platform/Accessibility/atspi_event_source.h"

#include "Foundation/task.h"
#include "Platform/Accessibility/atspi_connection_p.h"

#include <QDBusPendingCall>
#include <QObject>
#include <QTimer>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <functional>

namespace Platform::Accessibility {

// Receives the connection's signals and the health ticks on the bus thread.
class AtspiEventReceiver final : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> onEvent;
    std::function<void(const QString&, const QString&, const QString&)> onOwnerChanged;
    std::function<void()> onTick;

    explicit AtspiEventReceiver(std::chrono::milliseconds interval)
    {
        m_health.setInterval(interval);
        connect(&m_health, &QTimer::timeout, this, [this] { onTick(); });
        m_health.start();
    }

public Q_SLOTS:
    void event(const QDBusMessage& message) { onEvent(message); }
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        onOwnerChanged(name, oldOwner, newOwner);
    }

private:
    QTimer m_health;
};

namespace {

const QString dbusService = QStringLiteral("org.freedesktop.DBus");
const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");

int milliseconds(std::chrono::milliseconds timeout)
{
    return int(std::clamp<qint64>(timeout.count(), 1, std::numeric_limits<int>::max()));
}

QStringList argumentMatch(const Atspi::EventSignal& signal)
{
    if (signal.detail.isEmpty())
        return {};
    return {signal.detail};
}

bool connectRule(QDBusConnection& connection, const Atspi::MatchRule& rule, QObject* receiver)
{
    return connection.connect(rule.busName, QString(), rule.signal.interface, rule.signal.member,
                              argumentMatch(rule.signal), QString(), receiver, SLOT(event(QDBusMessage)));
}

void disconnectRule(QDBusConnection& connection, const Atspi::MatchRule& rule, QObject* receiver)
{
    connection.disconnect(rule.busName, QString(), rule.signal.interface, rule.signal.member,
                          argumentMatch(rule.signal), QString(), receiver, SLOT(event(QDBusMessage)));
}

QDBusMessage deregistration(const QString& type)
{
    QDBusMessage message = QDBusMessage::createMethodCall(registryService, registryPath, registryInterface,
                                                          QStringLiteral("DeregisterEvent"));
    message << type;
    return message;
}

QDBusMessage registration(const Atspi::Registration& wanted)
{
    QDBusMessage message = QDBusMessage::createMethodCall(registryService, registryPath, registryInterface,
                                                          QStringLiteral("RegisterEvent"));
    message << wanted.type << QStringList() << wanted.busName;
    return message;
}

QDBusMessage nameHasOwner(const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(dbusService, dbusPath, dbusService,
                                                          QStringLiteral("NameHasOwner"));
    message << name;
    return message;
}

QCoro::Task<> nothing()
{
    co_return;
}

bool answeredFalse(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("b")
        && !reply.arguments().constFirst().toBool();
}

} // namespace

AtspiEventSource::AtspiEventSource(AtspiConnection& connection, fdn::Executor& busThread, Settings settings)
    : m_connection(connection)
    , m_busThread(busThread)
    , m_settings(settings)
    , m_table(settings.limits)
{
}

AtspiEventSource::~AtspiEventSource()
{
    *m_alive = false;
}

fdn::Executor& AtspiEventSource::executor()
{
    return m_busThread;
}

EventSubscriptionId AtspiEventSource::subscribe(EventFilter filter, EventCallback onEvent, VanishedCallback onVanished)
{
    Q_ASSERT(executor().isCurrent());
    const EventSubscriptionId id = m_table.add(std::move(filter), std::move(onEvent), std::move(onVanished));
    if (id != 0)
        scheduleSync();
    return id;
}

void AtspiEventSource::unsubscribe(EventSubscriptionId id)
{
    Q_ASSERT(executor().isCurrent());
    m_table.remove(id);
    scheduleSync();
}

EventCounters AtspiEventSource::counters() const
{
    return m_table.counters();
}

void AtspiEventSource::scheduleSync()
{
    if (!m_receiver) {
        m_receiver = std::make_unique<AtspiEventReceiver>(m_settings.healthInterval);
        m_receiver->onEvent = [this](const QDBusMessage& message) { receive(message); };
        m_receiver->onOwnerChanged = [this](const QString& name, const QString& oldOwner, const QString& newOwner) {
            nameOwnerChanged(name, oldOwner, newOwner);
        };
        m_receiver->onTick = [this] {
            if (isOutOfStep())
                scheduleSync();
        };
    }
    if (m_syncRunning) {
        m_syncAgain = true;
        return;
    }
    m_syncRunning = true;
    // A health tick or signal handled after the bus's destructor queued the source's end still
    // gets here: the queued start must then find the source gone.
    auto start = [this, alive = m_alive] { return *alive ? sync() : nothing(); };
    fdn::spawn(executor(), std::move(start));
}

bool AtspiEventSource::isOutOfStep() const
{
    const bool connected = m_connection.isConnected();
    if (!connected || m_connection.generation() != m_generation)
        return !m_table.isEmpty();
    return m_registered != m_table.registrationsInUse() || m_rules != m_table.rulesInUse();
}

QCoro::Task<> AtspiEventSource::sync()
{
    const std::shared_ptr<bool> alive = m_alive;
    do {
        m_syncAgain = false;
        if (m_table.isEmpty() && !(m_connection.isConnected()))
            break;
        const bool connected = co_await m_connection.ensureConnected(m_settings.callTimeout);
        if (!*alive)
            co_return;
        // Retried at the next health check.
        if (!connected)
            break;
        if (m_connection.generation() != m_generation) {
            // The old connection took its rules and registrations with it.
            if (!m_registered.isEmpty() || !m_rules.isEmpty())
                ++m_table.counters().reregistrations;
            m_generation = m_connection.generation();
            m_registered.clear();
            m_rules.clear();
            m_watchingOwners = false;
        }
        QDBusConnection connection = m_connection.connection();
        if (!m_watchingOwners) {
            m_watchingOwners = connection.connect(dbusService, dbusPath, dbusService,
                                                  QStringLiteral("NameOwnerChanged"), m_receiver.get(),
                                                  SLOT(nameOwnerChanged(QString, QString, QString)));
        }

        const QSet<Atspi::MatchRule> rules = m_table.rulesInUse();
        QSet<QString> knownApplications;
        for (const Atspi::MatchRule& rule : std::as_const(m_rules))
            knownApplications.insert(rule.busName);
        for (const Atspi::MatchRule& rule : m_rules - rules)
            disconnectRule(connection, rule, m_receiver.get());
        m_rules.intersect(rules);
        QSet<QString> newApplications;
        for (const Atspi::MatchRule& rule : rules - m_rules) {
            if (connectRule(connection, rule, m_receiver.get()))
                m_rules.insert(rule);
            if (!knownApplications.contains(rule.busName))
                newApplications.insert(rule.busName);
        }

        // Each type is asked of the applications subscribed to only. The registry ends a type
        // for every application at once, and its narrower types with it: what is still in use of
        // those is registered again below.
        const QSet<Atspi::Registration> wanted = m_table.registrationsInUse();
        QList<QDBusPendingCall> calls;
        QList<Atspi::Registration> sent;
        QSet<QString> ended;
        for (const Atspi::Registration& gone : m_registered - wanted) {
            if (!ended.contains(gone.type)) {
                connection.asyncCall(deregistration(gone.type), milliseconds(m_settings.callTimeout));
                ended.insert(gone.type);
            }
        }
        m_registered.removeIf([&ended](const Atspi::Registration& kept) {
            return std::any_of(ended.begin(), ended.end(),
                               [&kept](const QString& type) { return Atspi::eventTypeMatches(type, kept.type); });
        });
        for (const Atspi::Registration& added : wanted - m_registered) {
            calls.append(connection.asyncCall(registration(added), milliseconds(m_settings.callTimeout)));
            sent.append(added);
            m_registered.insert(added);
        }
        // An application that left before its rule was in place sent no NameOwnerChanged to us.
        QList<QDBusPendingCall> ownerChecks;
        QStringList checkedNames;
        for (const QString& name : std::as_const(newApplications)) {
            if (!name.startsWith(QLatin1Char(':')))
                continue;
            ownerChecks.append(connection.asyncCall(nameHasOwner(name), milliseconds(m_settings.callTimeout)));
            checkedNames.append(name);
        }

        const quint64 generation = m_generation;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QDBusMessage reply = co_await calls[i];
            if (!*alive)
                co_return;
            if (reply.type() == QDBusMessage::ReplyMessage)
                continue;
            ++m_table.counters().registrationFailures;
            // Tried again at the next health check.
            if (generation == m_generation)
                m_registered.remove(sent.at(i));
        }
        for (qsizetype i = 0; i < ownerChecks.size(); ++i) {
            const QDBusMessage reply = co_await ownerChecks[i];
            if (!*alive)
                co_return;
            if (answeredFalse(reply) && m_table.hasApplication(checkedNames.at(i))) {
                m_table.vanish(checkedNames.at(i));
                m_syncAgain = true;
            }
        }
    } while (m_syncAgain);
    m_syncRunning = false;
}

void AtspiEventSource::receive(const QDBusMessage& message)
{
    const std::optional<AccessibilityEvent> event = Atspi::parseEvent(message, m_table.limits().maxTextLength);
    if (!event) {
        m_table.countMalformed();
        return;
    }
    m_table.deliver(*event);
}

void AtspiEventSource::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (name == registryService) {
        // The registry left or was replaced: the next one knows no one's events. Registering
        // again starts it (bus activation); its arrival after that changes nothing.
        if (newOwner.isEmpty() || !oldOwner.isEmpty()) {
            if (!m_registered.isEmpty())
                ++m_table.counters().reregistrations;
            m_registered.clear();
            scheduleSync();
        }
        return;
    }
    if (newOwner.isEmpty() && m_table.hasApplication(name)) {
        m_table.vanish(name);
        scheduleSync();
    }
}

} // namespace Platform::Accessibility

#include "atspi_event_source.moc"
