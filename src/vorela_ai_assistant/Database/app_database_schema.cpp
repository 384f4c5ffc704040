#include "Database/app_database_schema.h"

#include "Database/statistics_records.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"
#include "DictationSession/dictionary_entry_record.h"
#include "Foundation/log.h"
#include "HomeFlow/home_stats_calculator.h"
#include "Settings/settings_snapshot_record.h"

#include <QUuid>

#include <functional>

namespace vorela {

using namespace DatabaseKit;

namespace {

constexpr qsizetype kBackfillReadLimit = 500;
constexpr qsizetype kBackfillBatchRows = 200;

const QString kDictationSessions = QStringLiteral("dictation_sessions");
const QString kTTSSessions = QStringLiteral("tts_sessions");
const QString kDictationStats = QStringLiteral("dictation_stats");
const QString kTTSStats = QStringLiteral("tts_stats");

// A column that an older file may already have is added only where it is missing; any failure of
// the addition (a full disk, say) fails the migration.
void addColumnIfMissing(DatabaseMigrationContext& db, const QString& table, const QString& column, ColumnType type,
                        bool nullable, const std::optional<SQL>& defaultValue = std::nullopt)
{
    if (!db.columnExists(table, column))
        db.addColumn(table, column, type, nullable, defaultValue);
}

void addNullableTextColumns(DatabaseMigrationContext& db, const QStringList& columns)
{
    if (!db.tableExists(kDictationSessions))
        return;
    for (const QString& column : columns)
        addColumnIfMissing(db, kDictationSessions, column, ColumnType::text, true);
}

void defineStatsTable(TableSchemaBuilder& t, const QStringList& realColumns, bool sessionNullable)
{
    t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("session_id"), ColumnType::text, {.nullable = sessionNullable})
        .column(QStringLiteral("word_count"), ColumnType::integer);
    for (const QString& column : realColumns)
        t.column(column, ColumnType::real);
}

const QStringList kDictationStatsReals{QStringLiteral("duration_seconds"), QStringLiteral("recorded_at")};
const QStringList kTTSStatsReals{QStringLiteral("wall_clock_duration_seconds"), QStringLiteral("speed_rate"),
                                 QStringLiteral("recorded_at")};

void recreateStatsTable(DatabaseMigrationContext& db, const QString& table, const QStringList& realColumns)
{
    if (db.tableExists(table))
        db.dropTable(table);
    db.createTable(table, [&](TableSchemaBuilder& t) {
        defineStatsTable(t, realColumns, false);
        t.index(QStringLiteral("recorded_at")).index(QStringLiteral("session_id"));
    });
}

double parsedNumber(const StringRow& row, const QString& key)
{
    bool ok = false;
    const double value = row.value(key).toDouble(&ok);
    return ok ? value : 0.0;
}

QString newIdText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Inserts `rows` (each one value per column) in statements of at most kBackfillBatchRows rows.
// The table and column names are this file's constants.
qsizetype insertInBatches(DatabaseMigrationContext& db, const SQL& table, const QList<SQL>& columns,
                          const QList<SQLArguments>& rows)
{
    qsizetype inserted = 0;
    for (qsizetype start = 0; start < rows.size(); start += kBackfillBatchRows) {
        const qsizetype count = std::min(kBackfillBatchRows, rows.size() - start);
        const SQL group = "("_sql + SQL::placeholders(columns.size()) + ")"_sql;
        QList<SQL> groups(count, group);
        SQLArguments arguments;
        for (qsizetype i = start; i < start + count; ++i)
            arguments += rows[i];
        db.execute("INSERT INTO "_sql + table + " ("_sql + SQL::join(columns, ", "_sql) + ")\nVALUES "_sql
                       + SQL::join(groups, ", "_sql),
                   arguments);
        inserted += count;
    }
    return inserted;
}

// Reads sessions without a statistics row, kBackfillReadLimit at a time, until none is left.
void backfill(DatabaseMigrationContext& db, const SQL& query, const SQL& table, const QList<SQL>& columns,
              const std::function<std::optional<SQLArguments>(const StringRow&)>& map)
{
    const SQL limitedQuery = query + SQL::integer(kBackfillReadLimit);
    for (;;) {
        const QList<StringRow> rows = db.fetchStringRows(limitedQuery);
        QList<SQLArguments> mapped;
        for (const StringRow& row : rows) {
            if (auto values = map(row))
                mapped.append(std::move(*values));
        }
        const qsizetype inserted = insertInBatches(db, table, columns, mapped);
        if (rows.isEmpty() || inserted == 0 || rows.size() < kBackfillReadLimit)
            return;
    }
}

void backfillSessionStats(DatabaseMigrationContext& db)
{
    if (!db.tableExists(kDictationStats) || !db.tableExists(kTTSStats))
        return;
    const auto wordCount = [](const StringRow& row) {
        return HomeFlow::HomeStatsCalculator::wordCount(row.value(QStringLiteral("text")));
    };
    const auto hasSessionAndText = [](const StringRow& row) {
        return row.contains(QStringLiteral("session_id")) && row.contains(QStringLiteral("text"));
    };

    if (db.tableExists(kDictationSessions)) {
        backfill(
            db,
            "SELECT s.id AS session_id, s.transcription_text AS text, CAST(COALESCE(s.duration, 0) AS TEXT) AS "
            "duration, CAST(s.started_at AS TEXT) AS started_at FROM dictation_sessions s LEFT JOIN dictation_stats "
            "st ON st.session_id = s.id WHERE st.session_id IS NULL AND s.status IN ('succeeded', 'failed') AND "
            "s.transcription_text IS NOT NULL AND TRIM(s.transcription_text) <> '' LIMIT "_sql,
            "dictation_stats"_sql,
            {"id"_sql, "session_id"_sql, "word_count"_sql, "duration_seconds"_sql, "recorded_at"_sql},
            [&](const StringRow& row) -> std::optional<SQLArguments> {
                if (!hasSessionAndText(row))
                    return std::nullopt;
                return SQLArguments{newIdText(), row.value(QStringLiteral("session_id")), wordCount(row),
                                    parsedNumber(row, QStringLiteral("duration")),
                                    parsedNumber(row, QStringLiteral("started_at"))};
            });
    }

    if (db.tableExists(kTTSSessions)) {
        backfill(
            db,
            "SELECT s.id AS session_id, s.text AS text, CAST(s.started_at AS TEXT) AS started_at FROM tts_sessions "
            "s LEFT JOIN tts_stats st ON st.session_id = s.id WHERE st.session_id IS NULL AND s.text IS NOT NULL "
            "AND TRIM(s.text) <> '' LIMIT "_sql,
            "tts_stats"_sql,
            {"id"_sql, "session_id"_sql, "word_count"_sql, "wall_clock_duration_seconds"_sql, "speed_rate"_sql,
             "recorded_at"_sql},
            [&](const StringRow& row) -> std::optional<SQLArguments> {
                if (!hasSessionAndText(row))
                    return std::nullopt;
                return SQLArguments{newIdText(), row.value(QStringLiteral("session_id")),        wordCount(row), 0.0,
                                    1.0,         parsedNumber(row, QStringLiteral("started_at"))};
            });
    }
}

void allowStatsWithoutSession(DatabaseMigrationContext& db)
{
    if (db.tableExists(kDictationStats)) {
        db.createTable(QStringLiteral("dictation_stats_v14"),
                       [](TableSchemaBuilder& t) { defineStatsTable(t, kDictationStatsReals, true); });
        db.executeSQL("INSERT INTO \"dictation_stats_v14\" (id, session_id, word_count, duration_seconds, recorded_at) "
                      "SELECT id, session_id, word_count, duration_seconds, recorded_at FROM \"dictation_stats\""_sql);
        db.dropTable(kDictationStats);
        db.executeSQL("ALTER TABLE \"dictation_stats_v14\" RENAME TO \"dictation_stats\""_sql);
        db.createIndex(kDictationStats, {QStringLiteral("recorded_at")});
        db.createIndex(kDictationStats, {QStringLiteral("session_id")});
    }
    if (db.tableExists(kTTSStats)) {
        db.createTable(QStringLiteral("tts_stats_v14"),
                       [](TableSchemaBuilder& t) { defineStatsTable(t, kTTSStatsReals, true); });
        db.executeSQL("INSERT INTO \"tts_stats_v14\" (id, session_id, word_count, wall_clock_duration_seconds, "
                      "speed_rate, recorded_at) SELECT id, session_id, word_count, wall_clock_duration_seconds, "
                      "speed_rate, recorded_at FROM \"tts_stats\""_sql);
        db.dropTable(kTTSStats);
        db.executeSQL("ALTER TABLE \"tts_stats_v14\" RENAME TO \"tts_stats\""_sql);
        db.createIndex(kTTSStats, {QStringLiteral("recorded_at")});
        db.createIndex(kTTSStats, {QStringLiteral("session_id")});
    }
}

// Lets the Home page merge two index walks newest first. Both indexes come or neither; when they
// cannot be made the file stays as it was and Home reads it by sorting, which is only slower.
void addHomeTimelineIndexes(DatabaseMigrationContext& db)
{
    db.executeSQL("SAVEPOINT home_timeline_indexes"_sql);
    try {
        db.executeSQL("CREATE INDEX IF NOT EXISTS dictation_sessions_timeline ON dictation_sessions (started_at, id) "
                      "WHERE status IN ('succeeded', 'failed')"_sql);
        db.executeSQL("CREATE INDEX IF NOT EXISTS tts_sessions_timeline ON tts_sessions (started_at, id)"_sql);
        db.executeSQL("RELEASE home_timeline_indexes"_sql);
    } catch (const std::exception& error) {
        db.executeSQL("ROLLBACK TO home_timeline_indexes"_sql);
        db.executeSQL("RELEASE home_timeline_indexes"_sql);
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.AppDatabaseSchema"))
            .error(QStringLiteral("Home timeline indexes not added: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

QString appDatabaseName()
{
    return QStringLiteral("app");
}

QList<RecordType> appRecordTypes()
{
    return {recordType<DictationSession>(), recordType<DictationStatsRecord>(), recordType<SettingsSnapshotRecord>(),
            recordType<TTSSession>()};
}

QList<DatabaseMigration> appMigrations()
{
    return {
        {QStringLiteral("v1-initial"),
         [](DatabaseMigrationContext& db) {
        if (db.tableExists(kDictationSessions))
            return;
        db.createTable(kDictationSessions, [](TableSchemaBuilder& t) {
            t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
                .column(QStringLiteral("started_at"), ColumnType::real)
                .column(QStringLiteral("status"), ColumnType::text)
                .column(QStringLiteral("chunks_json"), ColumnType::text)
                .column(QStringLiteral("audio_file_path"), ColumnType::text, {.nullable = true})
                .column(QStringLiteral("transcription_text"), ColumnType::text, {.nullable = true})
                .column(QStringLiteral("duration"), ColumnType::real, {.nullable = true})
                .column(QStringLiteral("sample_rate"), ColumnType::real, {.nullable = true})
                .column(QStringLiteral("channels"), ColumnType::integer, {.nullable = true})
                .column(QStringLiteral("completed_at"), ColumnType::real, {.nullable = true})
                .column(QStringLiteral("strategy_type"), ColumnType::text, {.defaultValue = "'processedSTT'"_sql});
        });
         }},
        {QStringLiteral("v2-add-strategy-type"),
         [](DatabaseMigrationContext& db) {
        if (db.tableExists(kDictationSessions))
            addColumnIfMissing(db, kDictationSessions, QStringLiteral("strategy_type"), ColumnType::text, false,
                               "'processedSTT'"_sql);
         }},
        {QStringLiteral("v3-recreate-settings-snapshot"),
         [](DatabaseMigrationContext& db) {
        if (db.tableExists(SettingsSnapshotRecord::tableName()))
            db.dropTable(SettingsSnapshotRecord::tableName());
         }},
        {QStringLiteral("v4-add-target-app-columns"),
         [](DatabaseMigrationContext& db) {
        addNullableTextColumns(db, {QStringLiteral("target_app_name"), QStringLiteral("target_app_bundle_id")});
         }},
        {QStringLiteral("v5-add-used-stt-engine"),
         [](DatabaseMigrationContext& db) { addNullableTextColumns(db, {QStringLiteral("used_stt_engine")}); }},
        {QStringLiteral("v6-create-tts-sessions"),
         [](DatabaseMigrationContext& db) {
        if (!db.tableExists(kTTSSessions))
            db.createTable(kTTSSessions, &TTSSession::defineSchema);
         }},
        {QStringLiteral("v7-create-dictation-stats"),
         [](DatabaseMigrationContext& db) { recreateStatsTable(db, kDictationStats, kDictationStatsReals); }},
        {QStringLiteral("v8-create-tts-stats"),
         [](DatabaseMigrationContext& db) { recreateStatsTable(db, kTTSStats, kTTSStatsReals); }},
        {QStringLiteral("v9-create-home-timeline-view"),
         [](DatabaseMigrationContext& db) {
        db.executeSQL("CREATE VIEW IF NOT EXISTS home_timeline AS\n"
                      "SELECT id, started_at, 'stt' AS session_type FROM dictation_sessions "
                      "WHERE status IN ('succeeded', 'failed')\n"
                      "UNION ALL\n"
                      "SELECT id, started_at, 'tts' AS session_type FROM tts_sessions"_sql);
         }},
        {QStringLiteral("v10-add-insertion-app-columns"),
         [](DatabaseMigrationContext& db) {
        addNullableTextColumns(db, {QStringLiteral("insertion_app_name"), QStringLiteral("insertion_app_bundle_id")});
         }},
        {QStringLiteral("v11-create-dictation-dictionary-entries"),
         [](DatabaseMigrationContext& db) {
        if (!db.tableExists(DictionaryEntryRecord::tableName()))
            db.createTable(DictionaryEntryRecord::tableName(), &DictionaryEntryRecord::defineSchema);
         }},
        {QStringLiteral("v12-backfill-session-stats"), &backfillSessionStats},
        {QStringLiteral("v13-prune-orphaned-session-stats"), [](DatabaseMigrationContext&) {}},
        {QStringLiteral("v14-allow-stats-without-a-session"), &allowStatsWithoutSession},
        {QStringLiteral("v15-add-home-timeline-indexes"), &addHomeTimelineIndexes},
        };
}

DatabaseConfiguration appDatabaseConfiguration(const QString& userId)
{
    return DatabaseConfiguration::perUser(appDatabaseName(), userId, appRecordTypes(), appMigrations());
}

} // namespace vorela
