#include "Platform/Accessibility/atspi_events.h"

#include "Platform/Accessibility/atspi_mapping.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace Platform::Accessibility::Atspi {
namespace {

const QString eventInterfacePrefix = QStringLiteral("org.a11y.atspi.Event.");

bool isEventWord(const QString& word)
{
    if (word.isEmpty())
        return false;
    for (const QChar c : word) {
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QLatin1Char('-'))
            return false;
    }
    // A doubled dash would name a signal whose events arrive under the single-dash type.
    return !word.startsWith(QLatin1Char('-')) && !word.endsWith(QLatin1Char('-'))
        && !word.contains(QLatin1String("--"));
}

// "state-changed" -> "StateChanged"
QString memberForKind(const QString& kind)
{
    QString member;
    bool upper = true;
    for (const QChar c : kind) {
        if (c == QLatin1Char('-')) {
            upper = true;
            continue;
        }
        member += upper ? c.toUpper() : c;
        upper = false;
    }
    return member;
}

// "StateChanged" -> "state-changed"
QString kindForMember(const QString& member)
{
    QString kind;
    for (qsizetype i = 0; i < member.size(); ++i) {
        const QChar c = member.at(i);
        if (c.isUpper() && i > 0)
            kind += QLatin1Char('-');
        kind += c.toLower();
    }
    return kind;
}

// The categories subscribers may ask for, as (category, interface suffix).
std::optional<QString> interfaceForCategory(const QString& category)
{
    if (category == QLatin1String("object"))
        return eventInterfacePrefix + QStringLiteral("Object");
    if (category == QLatin1String("window"))
        return eventInterfacePrefix + QStringLiteral("Window");
    if (category == QLatin1String("focus"))
        return eventInterfacePrefix + QStringLiteral("Focus");
    if (category == QLatin1String("document"))
        return eventInterfacePrefix + QStringLiteral("Document");
    return std::nullopt;
}

std::optional<ElementHandle> reference(const QDBusArgument& argument)
{
    const std::optional<ElementHandle> element = readReference(argument);
    if (!element || element->busName.isEmpty() || isNullPath(element->path))
        return std::nullopt;
    return element;
}

} // namespace

std::optional<ElementHandle> readReference(const QDBusArgument& argument)
{
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return ElementHandle{service, path.path()};
}

std::optional<EventSignal> signalForEventType(const QString& type)
{
    const QStringList parts = type.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const std::optional<QString> interface = interfaceForCategory(parts.at(0));
    if (!interface)
        return std::nullopt;
    if (parts.at(0) == QLatin1String("focus")) {
        // "focus:" is the one event of its category.
        if (!parts.at(1).isEmpty() || parts.size() == 3)
            return std::nullopt;
        return EventSignal{*interface, QStringLiteral("Focus"), {}};
    }
    if (!isEventWord(parts.at(1)))
        return std::nullopt;
    QString detail;
    if (parts.size() == 3) {
        detail = parts.at(2);
        if (!isEventWord(detail))
            return std::nullopt;
    }
    return EventSignal{*interface, memberForKind(parts.at(1)), detail};
}

bool eventTypeMatches(const QString& filterType, const QString& eventType)
{
    const QStringList wanted = filterType.split(QLatin1Char(':'));
    const QStringList given = eventType.split(QLatin1Char(':'));
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted.at(i).isEmpty())
            continue;
        if (i >= given.size() || given.at(i) != wanted.at(i))
            return false;
    }
    return true;
}

std::optional<AccessibilityEvent> parseEvent(const QDBusMessage& message, qint64 maxTextLength)
{
    if (message.type() != QDBusMessage::SignalMessage || !message.interface().startsWith(eventInterfacePrefix))
        return std::nullopt;
    const QString signature = message.signature();
    if (signature != QLatin1String("siiva{sv}") && signature != QLatin1String("siiv(so)"))
        return std::nullopt;
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 5 || arguments.at(0).typeId() != QMetaType::QString
        || arguments.at(1).typeId() != QMetaType::Int || arguments.at(2).typeId() != QMetaType::Int
        || !arguments.at(3).canConvert<QDBusVariant>())
        return std::nullopt;
    const QString category = message.interface().mid(eventInterfacePrefix.size()).toLower();
    const QString member = message.member();
    if (!interfaceForCategory(category) || member.isEmpty())
        return std::nullopt;

    AccessibilityEvent event;
    event.sender = message.service();
    event.path = message.path();
    const QString detail = arguments.at(0).toString();
    if (category == QLatin1String("focus"))
        event.type = QStringLiteral("focus:");
    else
        event.type = category + QLatin1Char(':') + kindForMember(member);
    if (!detail.isEmpty() && category != QLatin1String("focus"))
        event.type += QLatin1Char(':') + detail;
    event.detail1 = arguments.at(1).toInt();
    event.detail2 = arguments.at(2).toInt();

    const QVariant data = arguments.at(3).value<QDBusVariant>().variant();
    if (data.typeId() == QMetaType::QString) {
        QString text = data.toString();
        if (text.size() <= maxTextLength)
            event.anyData = std::move(text);
    } else if (data.canConvert<QDBusArgument>()) {
        if (const auto element = reference(data.value<QDBusArgument>()))
            event.anyData = *element;
    }
    return event;
}

EventSubscriptionTable::EventSubscriptionTable(EventLimits limits) : m_limits(limits) {}

EventSubscriptionId EventSubscriptionTable::add(EventFilter filter, EventCallback onEvent, VanishedCallback onVanished)
{
    const std::optional<EventSignal> signal = signalForEventType(filter.type);
    // Signals carry the sender's unique name: a well-known name would never match one.
    if (!signal || !filter.busName.startsWith(QLatin1Char(':')) || !onEvent)
        return 0;
    if (m_entries.size() >= m_limits.maxSubscriptions) {
        ++m_counters.refused;
        return 0;
    }
    const EventSubscriptionId id = ++m_lastId;
    MatchRule rule{filter.busName, *signal};
    ++m_typeUses[filter.type];
    ++m_ruleUses[rule];
    m_byApplication[filter.busName].append(id);
    m_entries.insert(id, Entry{std::move(filter), std::move(rule), std::move(onEvent), std::move(onVanished)});
    return id;
}

void EventSubscriptionTable::release(const Entry& entry)
{
    if (--m_typeUses[entry.filter.type] <= 0)
        m_typeUses.remove(entry.filter.type);
    if (--m_ruleUses[entry.rule] <= 0)
        m_ruleUses.remove(entry.rule);
}

void EventSubscriptionTable::remove(EventSubscriptionId id)
{
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return;
    const Entry entry = *found;
    m_entries.erase(found);
    release(entry);
    auto application = m_byApplication.find(entry.filter.busName);
    if (application != m_byApplication.end()) {
        application->removeOne(id);
        if (application->isEmpty())
            m_byApplication.erase(application);
    }
}

void EventSubscriptionTable::deliver(const AccessibilityEvent& event)
{
    // Routed by the header's sender alone: a body can name any application.
    const QList<EventSubscriptionId> ids = m_byApplication.value(event.sender);
    for (const EventSubscriptionId id : ids) {
        const auto found = m_entries.constFind(id);
        // Dropped by an earlier callback of this same event.
        if (found == m_entries.cend())
            continue;
        const EventFilter& filter = found->filter;
        if (!filter.path.isEmpty() && filter.path != event.path)
            continue;
        if (!eventTypeMatches(filter.type, event.type))
            continue;
        const EventCallback callback = found->onEvent;
        ++m_counters.delivered;
        callback(event);
    }
}

void EventSubscriptionTable::vanish(const QString& busName)
{
    const QList<EventSubscriptionId> ids = m_byApplication.take(busName);
    QList<VanishedCallback> callbacks;
    for (const EventSubscriptionId id : ids) {
        const auto found = m_entries.constFind(id);
        if (found == m_entries.cend())
            continue;
        const Entry entry = *found;
        m_entries.erase(found);
        release(entry);
        if (entry.onVanished)
            callbacks.append(entry.onVanished);
    }
    for (const VanishedCallback& callback : callbacks)
        callback(busName);
}

QSet<QString> EventSubscriptionTable::typesInUse() const
{
    QSet<QString> types;
    for (auto it = m_typeUses.cbegin(); it != m_typeUses.cend(); ++it)
        types.insert(it.key());
    return types;
}

QSet<MatchRule> EventSubscriptionTable::rulesInUse() const
{
    QSet<MatchRule> rules;
    for (auto it = m_ruleUses.cbegin(); it != m_ruleUses.cend(); ++it)
        rules.insert(it.key());
    return rules;
}

QSet<Registration> EventSubscriptionTable::registrationsInUse() const
{
    QSet<Registration> registrations;
    for (const Entry& entry : m_entries)
        registrations.insert(Registration{entry.filter.type, entry.filter.busName});
    return registrations;
}

} // namespace Platform::Accessibility::Atspi
