#include "PhonemizerKit/resource_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace PhonemizerKit {

QString resourceBundlePath()
{
    static const QString name = QStringLiteral("PhonemizerKit_PhonemizerKit.bundle");
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        if (QFileInfo(beside).isDir())
            return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("vorela/") + name,
                                  QStandardPaths::LocateDirectory);
}

} // namespace PhonemizerKit
