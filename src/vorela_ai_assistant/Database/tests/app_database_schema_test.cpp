#include "database_test_support.h"

#include "Database/statistics_records.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"

#include <sqlite3.h>

namespace vorela::tests {
namespace {

using SchemaTest = AppDatabaseTest;

QList<DatabaseMigration> firstMigrations(qsizetype count)
{
    return appMigrations().mid(0, count);
}

void insertDictation(SQLiteDatabaseManager& db, const QString& status, const std::optional<QString>& text,
                     std::optional<double> duration = 2.5, double startedAt = 100.0)
{
    run(db.writeInTransaction([&](SQLiteWriteContext& c) {
        c.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text, duration) "
                  "VALUES (?, ?, ?, '[]', ?, ?)"_sql,
                  {QUuid::createUuid(), startedAt, status, text ? SQLArgument(*text) : SQLArgument::null(),
                   duration ? SQLArgument(*duration) : SQLArgument::null()});
    }));
}

TEST_F(SchemaTest, NewDatabaseReachesTheCurrentSchema)
{
    auto db = open(configuration());
    EXPECT_EQ(
        column(rows(*db, "SELECT identifier FROM _db_migrations ORDER BY rowid"_sql), QStringLiteral("identifier"))
            .size(),
        15);
    EXPECT_EQ(
        column(rows(*db, "SELECT name FROM pragma_table_info('dictation_sessions')"_sql), QStringLiteral("name")),
        (QStringList{"id", "started_at", "status", "chunks_json", "audio_file_path", "transcription_text", "duration",
                     "sample_rate", "channels", "completed_at", "strategy_type", "target_app_name",
                     "target_app_bundle_id", "used_stt_engine", "insertion_app_name", "insertion_app_bundle_id"}));
    EXPECT_EQ(
        column(rows(*db, "SELECT name FROM pragma_table_info('tts_stats')"_sql), QStringLiteral("name")),
        (QStringList{"id", "session_id", "word_count", "wall_clock_duration_seconds", "speed_rate", "recorded_at"}));
    EXPECT_EQ(
        column(rows(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"_sql),
               QStringLiteral("name")),
        (QStringList{"idx_dictation_stats_recorded_at", "idx_dictation_stats_session_id", "idx_tts_stats_recorded_at",
                     "idx_tts_stats_session_id"}));
    const QStringList tables = column(
        rows(*db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name"_sql),
        QStringLiteral("name"));
    for (const char* name :
         {"user_profile_settings_snapshot", "dictation_dictionary_entries", "tts_sessions", "home_timeline"})
        EXPECT_TRUE(tables.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(tables.contains(QStringLiteral("dictation_stats_v14")));

    // Statistics rows may now exist without a session.
    auto stats = run(db->store<DictationStatsRecord>());
    run(stats->insert(
        DictationStatsRecord{QUuid::createUuid(), std::nullopt, 3, 1.5, QDateTime::currentDateTimeUtc()}));
    EXPECT_EQ(run(stats->count()), 1);
}

TEST_F(SchemaTest, UpToDateDatabaseRunsNothingAgain)
{
    run(open(configuration())->closeDatabase());
    auto before = open(configuration(QList<DatabaseMigration>(), {}));
    const auto ledger = rows(*before,
                             "SELECT identifier, CAST(applied_at AS TEXT) AS t FROM _db_migrations ORDER BY rowid"_sql);
    run(before->closeDatabase());

    int ran = 0;
    QList<DatabaseMigration> counted = appMigrations();
    for (DatabaseMigration& migration : counted)
        migration.migrate = [&ran](DatabaseMigrationContext&) { ++ran; };
    auto db = open(configuration(counted));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(rows(*db, "SELECT identifier, CAST(applied_at AS TEXT) AS t FROM _db_migrations ORDER BY rowid"_sql),
              ledger);
}

TEST_F(SchemaTest, OlderStatisticsAreRebuiltFromFinishedSessions)
{
    // A file from before migration 7, with a statistics table of its own.
    auto old = open(configuration(firstMigrations(6), {}));
    run(old->writeInTransaction([](SQLiteWriteContext& c) {
        c.execute("CREATE TABLE dictation_stats (id TEXT, legacy INTEGER)"_sql);
        c.execute("INSERT INTO dictation_stats VALUES ('x', 1)"_sql);
    }));
    insertDictation(*old, QStringLiteral("succeeded"), QStringLiteral("one two  three"), std::nullopt, 50.25);
    insertDictation(*old, QStringLiteral("failed"), QStringLiteral("four"));
    for (const char* status : {"recording", "processing"})
        insertDictation(*old, QString::fromUtf8(status), QStringLiteral("not finished"));
    insertDictation(*old, QStringLiteral("succeeded"), std::nullopt);
    insertDictation(*old, QStringLiteral("succeeded"), QStringLiteral(""));
    insertDictation(*old, QStringLiteral("succeeded"), QStringLiteral("   "));
    run(old->writeInTransaction([](SQLiteWriteContext& c) {
        c.execute(
            "INSERT INTO tts_sessions (id, started_at, text) VALUES (?, 7.5, 'read this aloud'), (?, 8, '  ')"_sql,
            {QUuid::createUuid(), QUuid::createUuid()});
    }));
    run(old->closeDatabase());

    auto db = open(configuration());
    const auto dictation = rows(*db,
                                "SELECT CAST(word_count AS TEXT) AS w, CAST(duration_seconds AS TEXT) AS d, "
                                "CAST(recorded_at AS TEXT) AS r FROM dictation_stats ORDER BY word_count"_sql);
    ASSERT_EQ(dictation.size(), 2);
    EXPECT_EQ(dictation[0].value(QStringLiteral("w")), QStringLiteral("1"));
    EXPECT_EQ(dictation[0].value(QStringLiteral("d")), QStringLiteral("2.5"));
    EXPECT_EQ(dictation[1].value(QStringLiteral("w")), QStringLiteral("3"));
    EXPECT_EQ(dictation[1].value(QStringLiteral("d")), QStringLiteral("0.0"));
    EXPECT_EQ(dictation[1].value(QStringLiteral("r")), QStringLiteral("50.25"));

    const auto listening = rows(*db,
                                "SELECT CAST(word_count AS TEXT) AS w, CAST(wall_clock_duration_seconds AS TEXT) AS d, "
                                "CAST(speed_rate AS TEXT) AS s, CAST(recorded_at AS TEXT) AS r FROM tts_stats"_sql);
    ASSERT_EQ(listening.size(), 1);
    EXPECT_EQ(listening[0], (StringRow{{"w", "3"}, {"d", "0.0"}, {"s", "1.0"}, {"r", "7.5"}}));
}

int insertedRowsPerStatement(unsigned, void* counts, void* statement, void*)
{
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    if (sql.startsWith(QLatin1String("INSERT INTO dictation_stats (")))
        static_cast<QList<int>*>(counts)->append(sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(statement))
                                                 / 5);
    return 0;
}

TEST_F(SchemaTest, BackfillReadsAndWritesInBoundedBatches)
{
    auto old = open(configuration(firstMigrations(11), {}));
    run(old->writeInTransaction([](SQLiteWriteContext& c) {
        for (int i = 0; i < 1234; ++i) {
            c.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text) "
                      "VALUES (?, ?, 'succeeded', '[]', 'a b')"_sql,
                      {QUuid::createUuid(), double(i)});
        }
    }));
    run(old->closeDatabase());

    QList<int> batches;
    QList<DatabaseMigration> migrations = appMigrations();
    const auto backfill = migrations[11].migrate;
    migrations[11].migrate = [&](DatabaseMigrationContext& c) {
        sqlite3_trace_v2(c.db.handle(), SQLITE_TRACE_STMT, &insertedRowsPerStatement, &batches);
        backfill(c);
        sqlite3_trace_v2(c.db.handle(), 0, nullptr, nullptr);
    };
    auto db = open(configuration(migrations));
    EXPECT_EQ(batches, (QList<int>{200, 200, 100, 200, 200, 100, 200, 34}));
    EXPECT_EQ(
        rows(*db, "SELECT CAST(SUM(word_count) AS TEXT) AS n FROM dictation_stats"_sql)[0].value(QStringLiteral("n")),
        QStringLiteral("2468"));
}

TEST_F(SchemaTest, ColumnsAreAddedOnlyWhereMissing)
{
    // A file whose table predates the migrations and already has one of their columns.
    auto old = open(configuration(QList<DatabaseMigration>(), {}));
    run(old->writeInTransaction([](SQLiteWriteContext& c) {
        c.execute(
            "CREATE TABLE dictation_sessions (id TEXT PRIMARY KEY NOT NULL, started_at REAL NOT NULL, status TEXT "
            "NOT NULL, chunks_json TEXT NOT NULL, audio_file_path TEXT, transcription_text TEXT, duration REAL, "
            "sample_rate REAL, channels INTEGER, completed_at REAL, TARGET_APP_NAME TEXT)"_sql);
        c.execute(
            "INSERT INTO dictation_sessions (id, started_at, status, chunks_json) VALUES ('A', 1, 'failed', '[]')"_sql);
    }));
    run(old->closeDatabase());

    auto db = open(configuration());
    EXPECT_EQ(column(rows(*db, "SELECT name FROM pragma_table_info('dictation_sessions')"_sql), QStringLiteral("name"))
                  .mid(10),
              (QStringList{"TARGET_APP_NAME", "strategy_type", "target_app_bundle_id", "used_stt_engine",
                           "insertion_app_name", "insertion_app_bundle_id"}));
    EXPECT_EQ(rows(*db, "SELECT strategy_type FROM dictation_sessions"_sql)[0].value(QStringLiteral("strategy_type")),
              QStringLiteral("processedSTT"));
}

// Stands in for any failure of the statement other than an existing column: a full disk, say.
int refuseAlterTable(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_ALTER_TABLE ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(SchemaTest, AColumnAdditionThatFailsFailsItsMigration)
{
    run(open(configuration(firstMigrations(3), {}))->closeDatabase());
    QList<DatabaseMigration> migrations = appMigrations();
    const auto addTargetAppColumns = migrations[3].migrate;
    migrations[3].migrate = [&](DatabaseMigrationContext& c) {
        sqlite3_set_authorizer(c.db.handle(), &refuseAlterTable, nullptr);
        std::exception_ptr failure;
        try {
            addTargetAppColumns(c);
        } catch (...) {
            failure = std::current_exception();
        }
        sqlite3_set_authorizer(c.db.handle(), nullptr, nullptr);
        if (failure)
            std::rethrow_exception(failure);
    };

    std::optional<DatabaseKitError> error;
    try {
        open(configuration(migrations));
    } catch (const DatabaseKitError& e) {
        error = e;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::migrationFailed);
    EXPECT_EQ(error->subject(), QStringLiteral("v4-add-target-app-columns"));

    // Not recorded, nothing of it kept: the next open runs it again.
    auto db = open(configuration(QList<DatabaseMigration>(), {}));
    EXPECT_EQ(
        column(rows(*db, "SELECT identifier FROM _db_migrations ORDER BY rowid"_sql), QStringLiteral("identifier")),
        (QStringList{"v1-initial", "v2-add-strategy-type", "v3-recreate-settings-snapshot"}));
    EXPECT_EQ(
        rows(*db, "SELECT name FROM pragma_table_info('dictation_sessions') WHERE name LIKE 'target%'"_sql).size(), 0);
    run(db->closeDatabase());
    EXPECT_NO_THROW(open(configuration()));
}

TEST_F(SchemaTest, MigrationFourteenKeepsEveryRow)
{
    auto old = open(configuration(firstMigrations(13), {}));
    run(old->writeInTransaction(
        [](SQLiteWriteContext& c) { c.execute("INSERT INTO tts_stats VALUES ('A', 'S', 4, 2.5, 1.25, 99.5)"_sql); }));
    run(old->closeDatabase());
    auto db = open(configuration());
    EXPECT_EQ(
        rows(*db,
             "SELECT id, session_id, CAST(word_count AS TEXT) AS w, CAST(speed_rate AS TEXT) AS s FROM tts_stats"_sql),
        (QList<StringRow>{{{"id", "A"}, {"session_id", "S"}, {"w", "4"}, {"s", "1.25"}}}));
    const auto notNull = rows(
        *db, "SELECT CAST(\"notnull\" AS TEXT) AS n FROM pragma_table_info('tts_stats') WHERE name = 'session_id'"_sql);
    EXPECT_EQ(notNull[0].value(QStringLiteral("n")), QStringLiteral("0"));
}

const SQL timelineIndexNames =
    "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%_timeline' ORDER BY name"_sql;

TEST_F(SchemaTest, AFourteenthVersionFileGetsTheTimelineIndexesAndKeepsItsRows)
{
    auto old = open(configuration(firstMigrations(14)));
    for (int i = 0; i < 30; ++i)
        insertDictation(*old, i % 3 ? QStringLiteral("succeeded") : QStringLiteral("recording"), QStringLiteral("t"),
                        2.5, 100.0 + i);
    run(old->closeDatabase());

    auto db = open(configuration());
    EXPECT_EQ(column(rows(*db, timelineIndexNames), QStringLiteral("name")),
              (QStringList{"dictation_sessions_timeline", "tts_sessions_timeline"}));
    EXPECT_EQ(rows(*db, "SELECT id FROM home_timeline"_sql).size(), 20);
    EXPECT_EQ(rows(*db, "SELECT id FROM dictation_sessions"_sql).size(), 30);
    EXPECT_EQ(rows(*db, "SELECT identifier FROM _db_migrations WHERE identifier = 'v15-add-home-timeline-indexes'"_sql)
                  .size(),
              1);
}

// An object already holding one index's name stops the migration: neither index is made, the
// file opens with everything else it had, and the timeline reads as before.
TEST_F(SchemaTest, TimelineIndexesThatCannotBeMadeLeaveTheFileAsItWas)
{
    auto old = open(configuration(firstMigrations(14)));
    insertDictation(*old, QStringLiteral("succeeded"), QStringLiteral("kept"));
    run(old->writeInTransaction(
        [](SQLiteWriteContext& c) { c.execute("CREATE TABLE tts_sessions_timeline (x TEXT)"_sql); }));
    run(old->closeDatabase());

    auto db = open(configuration());
    EXPECT_TRUE(column(rows(*db, timelineIndexNames), QStringLiteral("name")).isEmpty());
    EXPECT_EQ(column(rows(*db, "SELECT id FROM home_timeline"_sql), QStringLiteral("id")).size(), 1);
    EXPECT_EQ(column(rows(*db, "SELECT transcription_text FROM dictation_sessions"_sql),
                     QStringLiteral("transcription_text")),
              QStringList{"kept"});
}

TEST_F(SchemaTest, HomeTimelineListsFinishedDictationsAndEveryListening)
{
    auto db = open(configuration());
    for (const char* status : {"recording", "processing", "succeeded", "failed"})
        insertDictation(*db, QString::fromUtf8(status), QStringLiteral("t"));
    auto listening = run(db->store<TTSSession>());
    run(listening->insert(
        TTSSession{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), QString(), std::nullopt, std::nullopt}));
    const auto timeline = rows(*db, "SELECT session_type FROM home_timeline ORDER BY session_type"_sql);
    EXPECT_EQ(column(timeline, QStringLiteral("session_type")), (QStringList{"stt", "stt", "tts"}));
}

TEST_F(SchemaTest, DictationSessionRoundTrips)
{
    auto db = open(configuration());
    DictationSession session;
    session.id = QUuid::createUuid();
    session.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC);
    session.status = DictationSession::Status::succeeded;
    session.chunks = {{.audioFilePath = QStringLiteral("/a/chunk_000.wav")},
                      {.audioFilePath = QStringLiteral("/a/chunk_001.wav")}};
    session.transcriptionText = QStringLiteral("hello");
    session.channels = 1;
    session.usedSTTEngine = QStringLiteral("cloud");
    auto store = run(db->store<DictationSession>());
    run(store->insert(session));
    EXPECT_EQ(run(store->fetch(session.id)), session);
    EXPECT_EQ(rows(*db, "SELECT status, used_stt_engine, strategy_type FROM dictation_sessions"_sql)[0],
              (StringRow{{"status", "succeeded"}, {"used_stt_engine", "cloud"}, {"strategy_type", "processedSTT"}}));
    const DictationSession stripped = session.withAudioRemoved();
    EXPECT_EQ(stripped.chunks[1].audioFilePath, QString());
    EXPECT_EQ(stripped.transcriptionText, session.transcriptionText);
}

} // namespace
} // namespace vorela::tests
