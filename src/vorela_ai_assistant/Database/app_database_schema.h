#pragma once

// The per-user session database: its configuration values, record tables and the ordered list
// of named migrations that bring any older file to the current schema.

#include "DatabaseKit/database_configuration.h"

#include <QList>
#include <QString>

namespace vorela {

// "app": the file "app.db" in the user's storage folder.
QString appDatabaseName();

// DictationSession, DictationStatsRecord, SettingsSnapshotRecord, TTSSession, in that order.
QList<DatabaseKit::RecordType> appRecordTypes();

// The fifteen migrations, "v1-initial" to "v15-add-home-timeline-indexes", in order.
QList<DatabaseKit::DatabaseMigration> appMigrations();

// The configuration of `userId`'s database.
DatabaseKit::DatabaseConfiguration appDatabaseConfiguration(const QString& userId);

} // namespace vorela
