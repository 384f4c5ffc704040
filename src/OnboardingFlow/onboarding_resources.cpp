#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/l10n.h"

#include "Platform/DesktopSession/desktop_session.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <mutex>

namespace OnboardingFlow {
namespace {

const QString bundleName = QStringLiteral("OnboardingFlow_OnboardingFlow");
const QString stringTable = QStringLiteral("OnboardingFlow");

void loadStringTable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fdn::l10n::loadStrings(stringTable, moduleBundle().filePath(QStringLiteral("en.json")));
        // The shortcut screens' texts where the desktop's portal records and runs the shortcuts.
        if (Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland)
            fdn::l10n::loadStrings(stringTable, moduleBundle().filePath(QStringLiteral("en.wayland.json")));
    });
}

} // namespace

std::optional<QString> ResourceBundle::pathForResource(const QString& name, const QString& extension) const
{
    if (name.isEmpty() && extension.isEmpty())
        return std::nullopt;
    const QString path = filePath(extension.isEmpty() ? name : name + QLatin1Char('.') + extension);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    return path;
}

QString ResourceBundle::filePath(const QString& relativePath) const
{
    return m_rootPath + QLatin1Char('/') + relativePath;
}

bool ResourceBundle::exists() const
{
    return QFileInfo(m_rootPath).isDir();
}

const ResourceBundle& moduleBundle()
{
    // The resources are compiled in: the one place to look.
    static const ResourceBundle bundle = [] {
        ResourceBundle candidate(QStringLiteral(":/") + bundleName);
        if (!candidate.exists())
            qFatal("unable to find bundle named OnboardingFlow_OnboardingFlow");
        return candidate;
    }();
    return bundle;
}

QString localizedString(const QString& key)
{
    loadStringTable();
    return fdn::l10n::string(stringTable, key);
}

QString localizedFormat(const QString& key, const QStringList& args)
{
    loadStringTable();
    return fdn::l10n::format(stringTable, key, args);
}

} // namespace OnboardingFlow
