#include "VRLDesignKit/desktop_appearance_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace VRLDesignKit {

namespace DesktopPortal {

QVariant unwrap(const QVariant& value)
{
    QVariant current = value;
    // Bounded: a hostile answer cannot nest us into a loop.
    for (int depth = 0; depth < 4 && current.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        current = qvariant_cast<QDBusVariant>(current).variant();
    return current;
}

std::optional<bool> prefersDarkFrom(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    if (plain.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    switch (plain.toUInt()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<bool> boolFrom(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    if (plain.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return plain.toBool();
}

} // namespace DesktopPortal

using namespace DesktopPortal;

DesktopAppearancePortal::DesktopAppearancePortal(const QDBusConnection& bus, Appearance& appearance, Options options)
    : QObject(&appearance)
    , m_bus(bus)
    , m_appearance(appearance)
    , m_options(std::move(options))
{
}

DesktopAppearancePortal::DesktopAppearancePortal(const QDBusConnection& bus, Appearance& appearance)
    : DesktopAppearancePortal(bus, appearance, Options())
{
}

void DesktopAppearancePortal::start()
{
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    auto* watcher = new QDBusServiceWatcher(m_options.service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { m_owner = newOwner; });
    resolveOwner();
    // Matched on path and interface only: Qt's own match on the well-known name drops signals
    // until it has looked the owner up, and we check the sender against the owner ourselves.
    m_bus.connect(QString(), QString::fromUtf16(path), QString::fromUtf16(settingsInterface),
                  QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    read(QString::fromUtf16(appearanceNamespace), QString::fromUtf16(colorSchemeKey));
    read(QString::fromUtf16(interfaceNamespace), QString::fromUtf16(animationsKey));
}

void DesktopAppearancePortal::resolveOwner()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << m_options.service;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_options.timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"s" && m_owner.isEmpty())
            m_owner = reply.arguments().constFirst().toString();
    });
}

void DesktopAppearancePortal::read(const QString& nameSpace, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_options.service, QString::fromUtf16(path),
                                                       QString::fromUtf16(settingsInterface), QStringLiteral("Read"));
    call << nameSpace << key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_options.timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"v" || reply.arguments().size() != 1) {
            return;
        }
        // The answer comes from the portal itself: its sender is the owner.
        if (m_owner.isEmpty())
            m_owner = reply.service();
        apply(nameSpace, key, reply.arguments().constFirst());
    });
}

void DesktopAppearancePortal::onSettingChanged(const QDBusMessage& message)
{
    if (m_owner.isEmpty() || message.service() != m_owner || message.signature() != u"ssv")
        return;
    const QVariantList arguments = message.arguments();
    apply(arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2));
}

void DesktopAppearancePortal::apply(const QString& nameSpace, const QString& key, const QVariant& value)
{
    DesktopAppearance desktop = m_appearance.desktop();
    if (nameSpace == QStringView(appearanceNamespace) && key == QStringView(colorSchemeKey)) {
        const QVariant plain = unwrap(value);
        // 0 (no preference) clears an earlier answer; a value of another type changes nothing.
        if (plain.metaType() != QMetaType::fromType<uint>())
            return;
        desktop.prefersDark = prefersDarkFrom(plain);
    } else if (nameSpace == QStringView(interfaceNamespace) && key == QStringView(animationsKey)) {
        const std::optional<bool> enabled = boolFrom(value);
        if (!enabled)
            return;
        desktop.animationsEnabled = enabled;
    } else {
        return;
    }
    m_appearance.setDesktop(desktop);
}

} // namespace VRLDesignKit
