#include "ParakeetModel/parakeet_model.h"

#include "Foundation/bundle.h"

#include <QFileInfo>

namespace ParakeetModel {
namespace {

// Found once and kept; nothing here runs off the caller's thread.
std::optional<QString> foundBundle;

} // namespace

QString ParakeetModelResources::bundlePath()
{
    if (!foundBundle)
        foundBundle = fdn::Bundle::findResourceFolder(QStringLiteral("OnDeviceSTT_ParakeetModel.bundle"));
    if (!foundBundle)
        qFatal("unable to find bundle named OnDeviceSTT_ParakeetModel");
    return *foundBundle;
}

void ParakeetModelResources::setBundlePathForTesting(std::optional<QString> path)
{
    foundBundle = std::move(path);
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
