#pragma once

#include "DatabaseKit/database_migration_context.h"
#include "DatabaseKit/storable_record.h"

#include <QList>
#include <QString>

namespace DatabaseKit {

struct DatabaseConfiguration
{
    // The file is `name` + ".db" inside `directoryURL`.
    QString name;
    // Folder of the database file and its companions (a local path).
    QString directoryURL;
    // Tables created on open when missing, in order.
    QList<RecordType> recordTypes;
    QList<DatabaseMigration> migrations;
    bool enableTracing = false;

    QString databasePath() const;

    // The database `name` in the user's storage folder. Throws like storageDirectoryURL.
    static DatabaseConfiguration perUser(const QString& name, const QString& userId, QList<RecordType> recordTypes,
                                         QList<DatabaseMigration> migrations);

    // "<application support>/<bundle identifier>/storage/<user id>", with every "/" and ":" of
    // the id made "-". An id that would name no folder of its own ("", ".", "..") is refused
    // with directoryCreationFailed.
    static QString storageDirectoryURL(const QString& userId);
};

} // namespace DatabaseKit
