#pragma once

// The user's settings snapshot as one stored row.

#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QString>
#include <QUuid>

namespace vorela {

struct SettingsSnapshotRecord
{
    QUuid id;
    QString settingsJson;

    static QString tableName() { return QStringLiteral("user_profile_settings_snapshot"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), DatabaseKit::ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("settings_json"), DatabaseKit::ColumnType::text);
    }

    friend bool operator==(const SettingsSnapshotRecord&, const SettingsSnapshotRecord&) = default;
};
FDN_JSON_FIELDS(SettingsSnapshotRecord, id, settingsJson)

} // namespace vorela
