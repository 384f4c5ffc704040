#include "Platform/Power/dbus_property_follower_p.h"
#include "Platform/Power/lid_power.h"

#include "Foundation/actor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace Platform {

namespace {

constexpr int busTimeoutMs = 2000;
const QString busDriver = QStringLiteral("org.freedesktop.DBus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QVariant unwrapped(QVariant value)
{
    if (value.metaType().id() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// a{sv} as it arrives in a message: the values without their variant wrapping.
QVariantMap propertyMap(const QVariant& argument)
{
    QVariantMap map;
    if (argument.metaType().id() == qMetaTypeId<QDBusArgument>()) {
        const auto dbusArgument = argument.value<QDBusArgument>();
        if (dbusArgument.currentSignature() != QLatin1String("a{sv}"))
            return {};
        map = qdbus_cast<QVariantMap>(dbusArgument);
    } else if (argument.metaType().id() == QMetaType::QVariantMap) {
        map = argument.toMap();
    }
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = unwrapped(it.value());
    return map;
}

std::optional<bool> boolean(const QVariantMap& properties, const QString& name)
{
    const auto it = properties.constFind(name);
    if (it == properties.constEnd() || it->metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

std::optional<QString> text(const QVariantMap& properties, const QString& name)
{
    const auto it = properties.constFind(name);
    if (it == properties.constEnd() || it->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

namespace detail {

DBusPropertyFollower::DBusPropertyFollower(QString service, QString path, QString interface,
                                           std::function<void()> changed)
    : m_service(std::move(service))
    , m_path(std::move(path))
    , m_interface(std::move(interface))
    , m_changed(std::move(changed))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Matched on no sender: a match on the well-known name drops signals until Qt has looked the
    // owner up. The sender is checked against the owner here.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus"), busDriver, QStringLiteral("NameOwnerChanged"),
                {m_service}, QString(), this, SLOT(nameOwnerChanged(QDBusMessage)));
    bus.connect(QString(), m_path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QDBusMessage)));
    askOwner();
}

void DBusPropertyFollower::askOwner()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(busDriver, QStringLiteral("/org/freedesktop/DBus"),
                                                             busDriver, QStringLiteral("GetNameOwner"))
        << m_service;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, busTimeoutMs), this);
    const quint64 generation = m_ownerGeneration;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QString> reply = *finished;
        // A NameOwnerChanged seen meanwhile is newer.
        if (generation != m_ownerGeneration || reply.isError())
            return;
        follow(reply.value());
    });
}

void DBusPropertyFollower::nameOwnerChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.service() != busDriver || arguments.size() != 3 || arguments[0].toString() != m_service)
        return;
    follow(arguments[2].toString());
}

void DBusPropertyFollower::follow(const QString& owner)
{
    ++m_ownerGeneration;
    m_owner = owner;
    if (m_owner.isEmpty()) {
        ++m_readGeneration;
        store(false, {});
        return;
    }
    readAll();
}

void DBusPropertyFollower::readAll()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_owner, m_path, propertiesInterface, QStringLiteral("GetAll")) << m_interface;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, busTimeoutMs), this);
    const quint64 generation = ++m_readGeneration;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (generation != m_readGeneration)
            return;
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
            store(false, {});
            return;
        }
        store(true, propertyMap(reply.arguments().first()));
    });
}

void DBusPropertyFollower::propertiesChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (m_owner.isEmpty() || message.service() != m_owner || arguments.size() != 3
        || arguments[0].toString() != m_interface)
        return;
    QVariantMap properties = m_properties;
    const QVariantMap changed = propertyMap(arguments[1]);
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it)
        properties.insert(it.key(), it.value());
    store(m_answered, std::move(properties));
    // A value dropped without its new value is read again.
    const QStringList invalidated = arguments[2].metaType().id() == qMetaTypeId<QDBusArgument>()
        ? qdbus_cast<QStringList>(arguments[2].value<QDBusArgument>())
        : arguments[2].toStringList();
    if (!invalidated.isEmpty())
        readAll();
}

void DBusPropertyFollower::store(bool answered, QVariantMap properties)
{
    if (answered == m_answered && properties == m_properties)
        return;
    m_answered = answered;
    m_properties = std::move(properties);
    m_changed();
}

} // namespace detail

std::optional<bool> lidSwitchCausesSleep(const QVariantMap& properties)
{
    std::optional<QString> action;
    if (boolean(properties, QStringLiteral("Docked")) == true) {
        action = text(properties, QStringLiteral("HandleLidSwitchDocked"));
    } else {
        if (boolean(properties, QStringLiteral("OnExternalPower")) == true)
            action = text(properties, QStringLiteral("HandleLidSwitchExternalPower"));
        // Unset on outside power, logind takes the plain lid switch action.
        if (!action || action->isEmpty())
            action = text(properties, QStringLiteral("HandleLidSwitch"));
    }
    if (!action || action->isEmpty())
        return std::nullopt;
    static const QStringList sleeping{QStringLiteral("suspend"), QStringLiteral("hibernate"),
                                      QStringLiteral("hybrid-sleep"), QStringLiteral("suspend-then-hibernate"),
                                      QStringLiteral("poweroff")};
    return sleeping.contains(*action);
}

namespace {

class DBusLidPower final : public LidPower
{
public:
    DBusLidPower()
        : m_upower(QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                   QStringLiteral("org.freedesktop.UPower"), [this] { update(); })
        , m_logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"), [this] { update(); })
    {
    }

    LidPowerState state() const override { return m_state; }
    fdn::Subscription observeChanges(std::function<void()> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const LidPowerState&) { handler(); });
    }

private:
    void update()
    {
        LidPowerState state;
        state.powerServiceAvailable = m_upower.answered();
        if (state.powerServiceAvailable) {
            state.lidIsPresent = boolean(m_upower.properties(), QStringLiteral("LidIsPresent"));
            state.lidIsClosed = boolean(m_upower.properties(), QStringLiteral("LidIsClosed"));
        }
        if (m_logind.answered())
            state.lidCausesSleep = lidSwitchCausesSleep(m_logind.properties());
        if (state == m_state)
            return;
        m_state = state;
        m_changes.send(state);
    }

    LidPowerState m_state;
    fdn::Subject<LidPowerState> m_changes;
    // Last: their first answers call update().
    detail::DBusPropertyFollower m_upower;
    detail::DBusPropertyFollower m_logind;
};

} // namespace

std::unique_ptr<LidPower> makeBusLidPower()
{
    return std::make_unique<DBusLidPower>();
}

std::shared_ptr<LidPower> systemLidPower()
{
    fdn::MainActor::assertIsolated();
    // Never destroyed: its bus connections must not be torn down after the application object.
    static const auto* const power = new std::shared_ptr<LidPower>(makeBusLidPower());
    return *power;
}

} // namespace Platform
