// The GlobalShortcuts portal's signals, for code that is no QObject: QtDBus delivers signals only
// to slots, in the thread of the receiving object. Kept apart because moc cannot read <compare>.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace Platform::Keyboard {

class PortalShortcutSignals : public QObject
{
    Q_OBJECT
public:
    // Subscribes to Activated, Deactivated and ShortcutsChanged on `bus`; false when it cannot.
    bool subscribe(QDBusConnection bus);

    std::function<void(const QString& session, const QString& id)> onActivated = [](const QString&, const QString&) {};
    std::function<void(const QString& session, const QString& id)> onDeactivated = [](const QString&, const QString&) {
    };
    // The session and its shortcuts, a(sa{sv}) still to be read.
    std::function<void(const QString& session, const QVariant& shortcuts)> onShortcutsChanged = [](const QString&,
                                                                                                   const QVariant&) {};

private Q_SLOTS:
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
};

} // namespace Platform::Keyboard
