#include "DatabaseKit/database_configuration.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/bundle.h"
#include "Foundation/paths.h"

#include <QDir>

namespace DatabaseKit {

QString DatabaseConfiguration::databasePath() const
{
    return QDir(directoryURL).filePath(name + QStringLiteral(".db"));
}

DatabaseConfiguration DatabaseConfiguration::perUser(const QString& name, const QString& userId,
                                                     QList<RecordType> recordTypes, QList<DatabaseMigration> migrations)
{
    return DatabaseConfiguration{name, storageDirectoryURL(userId), std::move(recordTypes), std::move(migrations),
                                 false};
}

QString DatabaseConfiguration::storageDirectoryURL(const QString& userId)
{
    QString folder = userId;
    folder.replace(QLatin1Char('/'), QLatin1Char('-'));
    folder.replace(QLatin1Char(':'), QLatin1Char('-'));
    QString bundle = fdn::Bundle::identifier();
    if (bundle.isEmpty())
        bundle = QStringLiteral("com.vorela.ai-assistant");
    const QString storage =
        QDir(fdn::paths::applicationSupportDirectory()).filePath(bundle + QStringLiteral("/storage"));
    if (folder.isEmpty() || folder == QLatin1String(".") || folder == QLatin1String("..")
        || folder.contains(QChar(0))) {
        throw DatabaseKitError::directoryCreationFailed(
            storage + QLatin1Char('/') + folder,
            makeError(QStringLiteral("the user id \"") + userId + QStringLiteral("\" cannot name a storage folder")));
    }
    return storage + QLatin1Char('/') + folder;
}

} // namespace DatabaseKit
