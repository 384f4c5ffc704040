#include "Platform/LoginItem/xdg_autostart_login_item.h"
#include "Platform/DesktopEntry/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Platform {

namespace {

QString defaultAutostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString applicationId, QString name, QStringList command,
                                             QString autostartDirectory)
    : m_applicationId(std::move(applicationId))
    , m_name(std::move(name))
    , m_command(std::move(command))
    , m_directory(autostartDirectory.isEmpty() ? defaultAutostartDirectory() : std::move(autostartDirectory))
{
}

QString XdgAutostartLoginItem::filePath() const
{
    return m_directory + QLatin1Char('/') + m_applicationId + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::desktopEntry() const
{
    QStringList exec;
    for (const QString& argument : m_command)
        exec << quoteDesktopExecArgument(argument);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeDesktopEntryValue(m_name), escapeDesktopEntryValue(exec.join(QLatin1Char(' '))));
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return LoginItemStatus::notRegistered;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // An entry the user switched off in the session settings stays in place but is off.
        if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
            return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_directory))
        throw LoginItemError(QStringLiteral("Cannot create the folder ") + m_directory);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        throw LoginItemError(file.errorString());
    file.write(desktopEntry().toUtf8());
    if (!file.commit())
        throw LoginItemError(file.errorString());
}

void XdgAutostartLoginItem::unregisterItem()
{
    QFile file(filePath());
    if (file.exists() && !file.remove())
        throw LoginItemError(file.errorString());
}

} // namespace Platform
