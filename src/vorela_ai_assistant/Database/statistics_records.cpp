#include "Database/statistics_records.h"

namespace vorela {

using DatabaseKit::ColumnType;

void DictationStatsRecord::defineSchema(DatabaseKit::TableSchemaBuilder& t)
{
    t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("session_id"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("word_count"), ColumnType::integer)
        .column(QStringLiteral("duration_seconds"), ColumnType::real)
        .column(QStringLiteral("recorded_at"), ColumnType::real);
}

void TTSStatsRecord::defineSchema(DatabaseKit::TableSchemaBuilder& t)
{
    t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("session_id"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("word_count"), ColumnType::integer)
        .column(QStringLiteral("wall_clock_duration_seconds"), ColumnType::real)
        .column(QStringLiteral("speed_rate"), ColumnType::real)
        .column(QStringLiteral("recorded_at"), ColumnType::real);
}

} // namespace vorela
