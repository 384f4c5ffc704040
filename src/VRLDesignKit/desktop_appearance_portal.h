#pragma once
// Follows the desktop's colour scheme and animation setting through the XDG desktop portal's
// Settings interface: two asynchronous reads with a time-out, then SettingChanged signals from the
// portal's bus name only. Values of an unexpected type are ignored. Main thread.

#include "VRLDesignKit/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

namespace VRLDesignKit {

namespace DesktopPortal {
inline constexpr char16_t service[] = u"org.freedesktop.portal.Desktop";
inline constexpr char16_t path[] = u"/org/freedesktop/portal/desktop";
inline constexpr char16_t settingsInterface[] = u"org.freedesktop.portal.Settings";
inline constexpr char16_t appearanceNamespace[] = u"org.freedesktop.appearance";
inline constexpr char16_t colorSchemeKey[] = u"color-scheme";
inline constexpr char16_t interfaceNamespace[] = u"org.gnome.desktop.interface";
inline constexpr char16_t animationsKey[] = u"enable-animations";

// A setting's value with its D-Bus variant wrappers removed (Read answers a variant in a variant).
QVariant unwrap(const QVariant& value);
// "color-scheme": 1 prefers dark, 2 prefers light; 0, other numbers and other types say nothing.
std::optional<bool> prefersDarkFrom(const QVariant& value);
// A boolean setting; any other type says nothing.
std::optional<bool> boolFrom(const QVariant& value);
} // namespace DesktopPortal

class DesktopAppearancePortal : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString service = QString::fromUtf16(DesktopPortal::service);
        std::chrono::milliseconds timeout{500};
    };

    DesktopAppearancePortal(const QDBusConnection& bus, Appearance& appearance, Options options);
    DesktopAppearancePortal(const QDBusConnection& bus, Appearance& appearance);

    // Asks once and subscribes; answers arrive later, the caller never waits.
    void start();

private Q_SLOTS:
    // The whole message: a slot typed (QString, QString, QDBusVariant) is never connected in a
    // process where nothing has registered QDBusVariant's meta-type yet.
    void onSettingChanged(const QDBusMessage& message);

private:
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

    void resolveOwner();

    QDBusConnection m_bus;
    Appearance& m_appearance;
    // The portal's unique bus name (from GetNameOwner, the Read answers and owner changes);
    // signals from any other sender are dropped.
    QString m_owner;
    Options m_options;
    bool m_started = false;
};

} // namespace VRLDesignKit
