#include "Platform/Keyboard/portal_shortcut_signals_p.h"

namespace Platform::Keyboard {

namespace {
constexpr char desktopService[] = "org.freedesktop.portal.Desktop";
constexpr char desktopPath[] = "/org/freedesktop/portal/desktop";
constexpr char shortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// The session and shortcut id the signal names; empty when it names none.
std::pair<QString, QString> sessionAndId(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return {};
    return {arguments[0].value<QDBusObjectPath>().path(), arguments[1].toString()};
}
} // namespace

bool PortalShortcutSignals::subscribe(QDBusConnection bus)
{
    const QString service = QString::fromLatin1(desktopService);
    const QString path = QString::fromLatin1(desktopPath);
    const QString interface = QString::fromLatin1(shortcutsInterface);
    // Slots that take the whole message: typed slot arguments are not matched against these signals.
    return bus.connect(service, path, interface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)))
        && bus.connect(service, path, interface, QStringLiteral("Deactivated"), this, SLOT(deactivated(QDBusMessage)))
        && bus.connect(service, path, interface, QStringLiteral("ShortcutsChanged"), this,
                       SLOT(shortcutsChanged(QDBusMessage)));
}

void PortalShortcutSignals::activated(const QDBusMessage& message)
{
    const auto [session, id] = sessionAndId(message);
    if (!session.isEmpty())
        onActivated(session, id);
}

void PortalShortcutSignals::deactivated(const QDBusMessage& message)
{
    const auto [session, id] = sessionAndId(message);
    if (!session.isEmpty())
        onDeactivated(session, id);
}

void PortalShortcutSignals::shortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() >= 2)
        onShortcutsChanged(arguments[0].value<QDBusObjectPath>().path(), arguments[1]);
}

} // namespace Platform::Keyboard
