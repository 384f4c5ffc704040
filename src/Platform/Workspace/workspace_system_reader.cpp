#include "Platform/Workspace/workspace_system_reader.h"

#include <QList>

namespace Platform {

namespace {

// Launchers that put their own name before the application id in the unit name.
bool isLauncher(const QByteArray& part)
{
    static const QByteArray launchers[] = {"gnome", "kde", "flatpak", "snap", "xfce", "cinnamon", "mate", "lxqt"};
    for (const QByteArray& launcher : launchers) {
        if (part == launcher)
            return true;
    }
    return false;
}

// Unit names escape a '-' inside the id (and other bytes) as \xNN.
QString unescapeUnitName(const QByteArray& escaped)
{
    QByteArray text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) == '\\' && i + 3 < escaped.size() && escaped.at(i + 1) == 'x') {
            bool ok = false;
            const int value = escaped.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                text.append(char(value));
                i += 3;
                continue;
            }
        }
        text.append(escaped.at(i));
    }
    return QString::fromUtf8(text);
}

std::optional<QString> applicationIdOfUnit(QByteArray unit)
{
    if (!unit.startsWith("app-"))
        return std::nullopt;
    if (unit.endsWith(".scope")) {
        unit.chop(6);
        // The scope's last part is a number or random text of its own.
        const qsizetype dash = unit.lastIndexOf('-');
        if (dash <= 3)
            return std::nullopt;
        unit.truncate(dash);
    } else if (unit.endsWith(".service")) {
        unit.chop(8);
        if (const qsizetype at = unit.indexOf('@'); at >= 0)
            unit.truncate(at);
    } else {
        return std::nullopt;
    }
    QList<QByteArray> parts = unit.mid(4).split('-');
    if (parts.size() > 1 && isLauncher(parts.first()))
        parts.removeFirst();
    const QString id = unescapeUnitName(parts.join('-'));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace

std::optional<QString> applicationIdFromControlGroups(const QByteArray& controlGroups)
{
    // Each line is hierarchy-id:controllers:path; the unified hierarchy (0::) comes first in the
    // search, then the others.
    QList<QByteArray> paths;
    for (const QByteArray& line : controlGroups.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        if (line.startsWith("0::"))
            paths.prepend(line.mid(second + 1));
        else
            paths.append(line.mid(second + 1));
    }
    for (const QByteArray& path : paths) {
        // A process may sit in a group below its unit: the innermost unit names it.
        QList<QByteArray> components = path.split('/');
        for (auto it = components.crbegin(); it != components.crend(); ++it) {
            if (auto id = applicationIdOfUnit(*it))
                return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> applicationIdOf(const ActiveWindowFacts& window, const QByteArray& controlGroups)
{
    if (!window.gtkApplicationId.isEmpty())
        return window.gtkApplicationId;
    if (auto id = applicationIdFromControlGroups(controlGroups))
        return id;
    if (!window.windowClass.isEmpty())
        return window.windowClass;
    return std::nullopt;
}

} // namespace Platform
