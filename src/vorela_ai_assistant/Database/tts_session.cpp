#include "Database/tts_session.h"

namespace vorela {

void TTSSession::defineSchema(DatabaseKit::TableSchemaBuilder& t)
{
    using DatabaseKit::ColumnType;
    t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("started_at"), ColumnType::real)
        .column(QStringLiteral("text"), ColumnType::text)
        .column(QStringLiteral("target_app_name"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("target_app_bundle_id"), ColumnType::text, {.nullable = true});
}

} // namespace vorela
