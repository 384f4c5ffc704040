#include "Platform/DeepLinks/url_scheme_handler.h"

#include "Foundation/bundle.h"
#include "Platform/DesktopEntry/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Platform {

namespace {

const QString defaultsGroup = QStringLiteral("[Default Applications]");
const QString addedGroup = QStringLiteral("[Added Associations]");

void writeAtomically(const QString& path, const QByteArray& text)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw UrlSchemeHandlerError(QStringLiteral("Cannot create the folder ") + folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UrlSchemeHandlerError(file.errorString());
    file.write(text);
    if (!file.commit())
        throw UrlSchemeHandlerError(file.errorString());
}

QStringList splitList(const QString& value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The lines of one [group] of a key file, as indexes into `lines`; -1 when the group is absent.
struct GroupSpan
{
    qsizetype header = -1;
    qsizetype end = -1; // one past the group's last line
};

GroupSpan findGroup(const QStringList& lines, const QString& group)
{
    GroupSpan span;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (span.header < 0) {
            if (trimmed == group)
                span.header = i;
        } else if (trimmed.startsWith(QLatin1Char('['))) {
            span.end = i;
            return span;
        }
    }
    if (span.header >= 0)
        span.end = lines.size();
    return span;
}

// The line of `key` inside the group, or -1.
qsizetype findKey(const QStringList& lines, const GroupSpan& span, const QString& key)
{
    if (span.header < 0)
        return -1;
    for (qsizetype i = span.header + 1; i < span.end; ++i) {
        const QString& line = lines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return i;
    }
    return -1;
}

QString valueOf(const QString& line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void setKey(QStringList& lines, const QString& group, const QString& key, const QString& value)
{
    GroupSpan span = findGroup(lines, group);
    if (span.header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << group;
        span = {lines.size() - 1, lines.size()};
    }
    const qsizetype at = findKey(lines, span, key);
    const QString line = key + QLatin1Char('=') + value;
    if (at >= 0) {
        lines[at] = line;
        return;
    }
    // After the group's last non-empty line, so a blank line before the next group stays.
    qsizetype insertAt = span.end;
    while (insertAt - 1 > span.header && lines[insertAt - 1].trimmed().isEmpty())
        --insertAt;
    lines.insert(insertAt, line);
}

} // namespace

UrlSchemeHandler::UrlSchemeHandler(QString applicationId, QString name, QString scheme, QStringList command,
                                   UrlSchemeHandlerLocations locations)
    : m_applicationId(std::move(applicationId))
    , m_name(std::move(name))
    , m_scheme(std::move(scheme))
    , m_command(std::move(command))
    , m_locations(std::move(locations))
{
    if (m_locations.applicationsDirectory.isEmpty())
        m_locations.applicationsDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/applications");
    if (m_locations.mimeAppsList.isEmpty())
        m_locations.mimeAppsList = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/mimeapps.list");
}

UrlSchemeHandler UrlSchemeHandler::forThisApplication(const QString& executable, UrlSchemeHandlerLocations locations)
{
    return UrlSchemeHandler(fdn::Bundle::identifier(), QStringLiteral("Vorela"), vorelaLinkScheme, {executable},
                            std::move(locations));
}

QString UrlSchemeHandler::desktopFileId() const
{
    return m_applicationId + QStringLiteral(".links.desktop");
}

QString UrlSchemeHandler::filePath() const
{
    return m_locations.applicationsDirectory + QLatin1Char('/') + desktopFileId();
}

QString UrlSchemeHandler::mimeAppsListPath() const
{
    return m_locations.mimeAppsList;
}

QString UrlSchemeHandler::mimeType() const
{
    return QStringLiteral("x-scheme-handler/") + m_scheme;
}

QString UrlSchemeHandler::desktopEntry() const
{
    QStringList exec;
    for (const QString& argument : m_command)
        exec << quoteDesktopExecArgument(argument);
    // A field code stands alone, outside quotes: the launcher replaces it with the link as one
    // argument of the program's own argument list.
    exec << QStringLiteral("%u");
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "StartupNotify=false\n"
                          "MimeType=%3;\n")
        .arg(escapeDesktopEntryValue(m_name), escapeDesktopEntryValue(exec.join(QLatin1Char(' '))), mimeType());
}

void UrlSchemeHandler::install() const
{
    writeAtomically(filePath(), desktopEntry().toUtf8());
    updateMimeAppsList(true);
}

void UrlSchemeHandler::uninstall() const
{
    QFile file(filePath());
    if (file.exists() && !file.remove())
        throw UrlSchemeHandlerError(file.errorString());
    if (QFile::exists(mimeAppsListPath()))
        updateMimeAppsList(false);
}

bool UrlSchemeHandler::isInstalled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()) == desktopEntry();
}

void UrlSchemeHandler::updateMimeAppsList(bool add) const
{
    updateDefaultHandler(mimeAppsListPath(), mimeType(), desktopFileId(), add);
}

void updateDefaultHandler(const QString& mimeAppsList, const QString& mimeType, const QString& desktopFileId, bool add)
{
    QStringList lines;
    QFile file(mimeAppsList);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw UrlSchemeHandlerError(file.errorString());
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QStringList before = lines;
    const QString& id = desktopFileId;
    const QString& key = mimeType;

    const qsizetype defaultLine = findKey(lines, findGroup(lines, defaultsGroup), key);
    const QStringList defaults = defaultLine >= 0 ? splitList(valueOf(lines[defaultLine])) : QStringList();
    if (add) {
        // A handler the user chose stays the default.
        if (defaults.isEmpty())
            setKey(lines, defaultsGroup, key, id + QLatin1Char(';'));
    } else if (defaults.contains(id)) {
        QStringList rest = defaults;
        rest.removeAll(id);
        if (rest.isEmpty())
            lines.removeAt(defaultLine);
        else
            lines[defaultLine] = key + QLatin1Char('=') + rest.join(QLatin1Char(';')) + QLatin1Char(';');
    }

    const qsizetype addedLine = findKey(lines, findGroup(lines, addedGroup), key);
    QStringList added = addedLine >= 0 ? splitList(valueOf(lines[addedLine])) : QStringList();
    if (add && !added.contains(id)) {
        added.prepend(id);
        setKey(lines, addedGroup, key, added.join(QLatin1Char(';')) + QLatin1Char(';'));
    } else if (!add && added.contains(id)) {
        added.removeAll(id);
        if (added.isEmpty())
            lines.removeAt(addedLine);
        else
            lines[addedLine] = key + QLatin1Char('=') + added.join(QLatin1Char(';')) + QLatin1Char(';');
    }

    if (lines != before)
        writeAtomically(mimeAppsList, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace Platform
