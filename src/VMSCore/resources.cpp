#include "VMSCore/resources.h"

#include "Foundation/bundle.h"

#include <QFileInfo>

#include <mutex>

namespace vms {
namespace {

std::mutex& bundleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString>& cachedPath()
{
    static std::optional<QString> path;
    return path;
}

QString findBundle()
{
    if (auto path = fdn::Bundle::findResourceFolder(QStringLiteral("VMS_VMSCore.bundle")))
        return *path;
    qFatal("unable to find bundle named VMS_VMSCore");
}

} // namespace

QString VMSCoreResources::bundlePath()
{
    std::lock_guard lock(bundleMutex());
    if (!cachedPath())
        cachedPath() = findBundle();
    return *cachedPath();
}

std::optional<QString> VMSCoreResources::resourcePath(const QString& name, const QString& extension)
{
    const QString path = bundlePath() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

void VMSCoreResources::setBundlePathForTesting(std::optional<QString> path)
{
    std::lock_guard lock(bundleMutex());
    cachedPath() = std::move(path);
}

} // namespace vms
