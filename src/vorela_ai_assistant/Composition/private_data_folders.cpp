#include "Composition/private_data_folders.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"

#include <QDir>

namespace vorela {

QStringList privateDataFolders()
{
    const QString identifier = fdn::Bundle::identifier();
    // "Vorela" is the application name Qt's cache and data locations are made of.
    const QString name = QStringLiteral("Vorela");
    const QString caches = fdn::paths::cachesDirectory();
    QStringList folders{
        fdn::paths::applicationSupportDirectory() + QLatin1Char('/') + identifier,
        fdn::paths::applicationSupportDirectory() + QLatin1Char('/') + name,
        fdn::paths::configDirectory() + QLatin1Char('/') + identifier,
        caches + QLatin1Char('/') + identifier,
        caches + QLatin1Char('/') + name,
        caches + QStringLiteral("/Microsoft/DeveloperTools/.onnxruntime"),
    };
    // Qt keeps its compiled shaders in the user's shared cache folder before the application's own.
    for (const QString& shaders :
         QDir(caches).entryList({QStringLiteral("qtshadercache-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        folders.append(caches + QLatin1Char('/') + shaders);
    return folders;
}

void narrowPrivateDataFolders()
{
    for (const QString& folder : privateDataFolders())
        fdn::files::narrowTree(folder);
}

} // namespace vorela
