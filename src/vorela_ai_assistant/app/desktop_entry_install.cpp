#include "desktop_entry_install.h"

#include "Platform/DeepLinks/url_scheme_handler.h"
#include "Platform/DesktopEntry/desktop_entry.h"
#include "Platform/Updates/update_install.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace vorela {

namespace {

const QString entryName = QStringLiteral("com.vorela.ai-assistant.desktop");
const QString iconName = QStringLiteral("com.vorela.ai-assistant.svg");

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The folder's MIME cache, as a package's install does it: GIO desktops find a link's handler
// there (or in mimeapps.list), never in the entries themselves.
bool updateDesktopDatabase(const QString& applications)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, {QStringLiteral("--quiet"), applications});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Without the tool: our entry as the links' default handler in the user's mimeapps.list, unless
// the user chose another; every other line stays.
bool addDefaultHandler(const QString& mimeappsList)
{
    try {
        Platform::updateDefaultHandler(mimeappsList, QStringLiteral("x-scheme-handler/") + Platform::vorelaLinkScheme,
                                       entryName, true);
        return true;
    } catch (const Platform::UrlSchemeHandlerError&) {
        return false;
    }
}

} // namespace

QString userConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    return configured.startsWith(QLatin1Char('/')) ? configured : QDir::homePath() + QStringLiteral("/.config");
}

QString userDataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    return configured.startsWith(QLatin1Char('/')) ? configured : QDir::homePath() + QStringLiteral("/.local/share");
}

DesktopEntryInstall installDesktopEntry(const QString& program, const QString& dataHome, const QString& configHome)
{
    const auto installation = Platform::Updates::findUserOwnedInstallation(program).installation;
    const QString exec = installation ? installation->currentProgram() : program;
    QFile templateFile(QStringLiteral(":/vorela/desktop/") + entryName + QStringLiteral(".in"));
    QFile icon(QStringLiteral(":/vorela/desktop/") + iconName);
    if (!templateFile.open(QIODevice::ReadOnly) || !icon.open(QIODevice::ReadOnly))
        return {1, QStringLiteral("vorela: this build carries no desktop entry\n")};
    QString entry = QString::fromUtf8(templateFile.readAll());
    entry.replace(QStringLiteral("@VORELA_EXEC@"), Platform::quoteDesktopExecArgument(exec));
    entry.replace(QStringLiteral("@VORELA_TRY_EXEC@"), Platform::escapeDesktopEntryValue(exec));
    const QString entryPath = dataHome + QStringLiteral("/applications/") + entryName;
    const QString iconPath = dataHome + QStringLiteral("/icons/hicolor/scalable/apps/") + iconName;
    if (!writeWhole(entryPath, entry.toUtf8()) || !writeWhole(iconPath, icon.readAll()))
        return {1,
                QStringLiteral("vorela: could not write the desktop entry under ") + dataHome + QStringLiteral("\n")};
    if (!updateDesktopDatabase(dataHome + QStringLiteral("/applications"))
        && !addDefaultHandler(configHome + QStringLiteral("/mimeapps.list")))
        return {1,
                QStringLiteral("vorela: installed ") + entryPath
                    + QStringLiteral(", but could not make it the handler of "
                                     "vorela:// links in ")
                    + configHome + QStringLiteral("/mimeapps.list\n")};
    return {0,
            QStringLiteral("Installed ") + entryPath + QStringLiteral(" (starts ") + exec
                + QStringLiteral("; opens vorela:// links)\n")};
}

} // namespace vorela
