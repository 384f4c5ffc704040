#include "desktop_entry_install.h"

#include "Platform/DesktopEntry/desktop_entry.h"
#include "Platform/Updates/update_install.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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

} // namespace

QString userDataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    return configured.startsWith(QLatin1Char('/')) ? configured : QDir::homePath() + QStringLiteral("/.local/share");
}

DesktopEntryInstall installDesktopEntry(const QString& program, const QString& dataHome)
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
    return {0, QStringLiteral("Installed ") + entryPath + QStringLiteral(" (starts ") + exec + QStringLiteral(")\n")};
}

} // namespace vorela
