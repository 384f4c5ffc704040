#include "Platform/Keyboard/desktop_shortcut_settings.h"

#include <QStringList>

namespace Platform::Keyboard {

Desktop desktopOf(const QProcessEnvironment& environment)
{
    const QStringList names =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return Desktop::gnome;
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return Desktop::kde;
        if (name.compare(QLatin1String("sway"), Qt::CaseInsensitive) == 0)
            return Desktop::sway;
    }
    return Desktop::other;
}

QString shortcutSettingsPlace(Desktop desktop)
{
    switch (desktop) {
    case Desktop::gnome:
        return QStringLiteral("Settings > Keyboard > Keyboard Shortcuts");
    case Desktop::kde:
        return QStringLiteral("System Settings > Shortcuts");
    case Desktop::sway:
        return QStringLiteral("sway's configuration");
    case Desktop::other:
        break;
    }
    return QStringLiteral("the desktop's keyboard settings");
}

} // namespace Platform::Keyboard
