#include "Foundation/paths.h"

#include "Foundation/bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace fdn::paths {

namespace {

std::mutex& overrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& overrideRoot()
{
    static QString root;
    return root;
}

QString resolve(QStandardPaths::StandardLocation location, const char* sub)
{
    {
        std::lock_guard lock(overrideMutex());
        if (!overrideRoot().isEmpty())
            return QDir::cleanPath(overrideRoot() + QLatin1Char('/') + QLatin1String(sub));
    }
    return QDir::cleanPath(QStandardPaths::writableLocation(location));
}

} // namespace

QString applicationSupportDirectory()
{
    return resolve(QStandardPaths::GenericDataLocation, "data");
}
QString cachesDirectory()
{
    return resolve(QStandardPaths::GenericCacheLocation, "cache");
}
QString libraryDirectory()
{
    return resolve(QStandardPaths::GenericDataLocation, "data");
}
QString configDirectory()
{
    return resolve(QStandardPaths::GenericConfigLocation, "config");
}
QString temporaryDirectory()
{
    return resolve(QStandardPaths::TempLocation, "tmp");
}

QString documentsDirectory()
{
    const QString documents = resolve(QStandardPaths::DocumentsLocation, "documents");
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString appDataDirectory()
{
    return applicationSupportDirectory() + QLatin1Char('/') + Bundle::identifier();
}

void setRootOverride(const QString& root)
{
    std::lock_guard lock(overrideMutex());
    overrideRoot() = root;
}

QString rootOverride()
{
    std::lock_guard lock(overrideMutex());
    return overrideRoot();
}

} // namespace fdn::paths
