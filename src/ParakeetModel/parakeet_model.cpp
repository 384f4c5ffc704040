#include "ParakeetModel/parakeet_model.h"

#include "Foundation/bundle.h"

#include <QFileInfo>

#include <mutex>

namespace ParakeetModel {
namespace {

struct BundleCache
{
    std::mutex mutex;
    std::optional<QString> path;
};

BundleCache& bundleCache()
{
    static BundleCache cache;
    return cache;
}

} // namespace

QString ParakeetModelResources::bundlePath()
{
    auto& cache = bundleCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.path) {
        cache.path = fdn::Bundle::findResourceFolder(QStringLiteral("OnDeviceSTT_ParakeetModel.bundle"));
        if (!cache.path)
            qFatal("unable to find bundle named OnDeviceSTT_ParakeetModel");
    }
    return *cache.path;
}

void ParakeetModelResources::setBundlePathForTesting(std::optional<QString> path)
{
    auto& cache = bundleCache();
    std::lock_guard lock(cache.mutex);
    cache.path = std::move(path);
}

std::optional<QString> ParakeetModelResources::modelDirectory()
{
    const QString path = bundlePath() + QLatin1Char('/') + QLatin1String(modelFolderName);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> ParakeetModelResources::fileURL(ParakeetModelFiles file)
{
    const auto directory = modelDirectory();
    if (!directory)
        return std::nullopt;
    return *directory + QLatin1Char('/') + fdn::rawValue(file);
}

} // namespace ParakeetModel
