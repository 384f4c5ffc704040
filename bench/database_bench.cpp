// Per-user session database: saving one dictation session, and reading the first page of the
// Home timeline over 100,000 sessions.
#include "Database/app_database_schema.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Dictation/dictation_session.h"
#include "Home/home_timeline_service_adapter.h"
#include "bench_support.h"

#include <QAbstractEventDispatcher>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace DatabaseKit;

namespace {

std::shared_ptr<SQLiteDatabaseManager> openAppDatabase(const QString& folder)
{
    auto manager = std::make_shared<SQLiteDatabaseManager>(fdn::mainExecutor());
    bench::runSync(manager->openDatabase(DatabaseConfiguration{
        vorela::appDatabaseName(), folder, vorela::appRecordTypes(), vorela::appMigrations(), false}));
    return manager;
}

vorela::DictationSession makeSession(double startedAt)
{
    vorela::DictationSession session;
    session.id = QUuid::createUuid();
    session.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), Qt::UTC);
    session.completedAt = session.startedAt.addSecs(6);
    session.status = vorela::DictationSession::Status::succeeded;
    session.chunks = {
        {.audioFilePath = QStringLiteral("/home/u/.local/share/x/DictationAudio/sessions/A/chunk_000.wav")},
        {.audioFilePath = QStringLiteral("/home/u/.local/share/x/DictationAudio/sessions/A/chunk_001.wav")}};
    session.transcriptionText = QStringLiteral("Please move the meeting to Thursday afternoon and send the notes to "
                                               "everyone who could not join today, thanks.");
    session.duration = 6.2;
    session.sampleRate = 16000;
    session.channels = 1;
    session.targetAppName = QStringLiteral("Text Editor");
    session.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
    session.usedSTTEngine = QStringLiteral("cloud");
    return session;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& samples)
{
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One insert through the record store: encode, hop to the connection's queue, one WAL commit.
void BM_SaveDictationSession(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = openAppDatabase(dir.path());
    auto store = bench::runSync(database->store<vorela::DictationSession>());
    std::vector<double> samples;
    double startedAt = 1.7e9;
    for (auto _ : state) {
        vorela::DictationSession session = makeSession(startedAt += 10);
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(store->insert(std::move(session)));
        samples.push_back(millisecondsSince(start));
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_SaveDictationSession)->UseRealTime()->Iterations(3000);

// 100,000 sessions (80% dictation, 20% listening), all finished; the Home page is the newest 100.
void fillSessions(SQLiteDatabaseManager& database)
{
    bench::runSync(database.writeInTransaction(
        [](SQLiteWriteContext& context) { vorela::testing::insertSeededSessions(context); }));
}

enum class Variant { fixedSchema, startedAtIndexes, largeCache, indexesAndPerTableLimit, viewOverMigratedSchema };

void timelineFirstPage(benchmark::State& state, Variant variant)
{
    QTemporaryDir dir;
    auto database = openAppDatabase(dir.path());
    fillSessions(*database);
    if (variant == Variant::largeCache) {
        bench::runSync(database->writeInTransaction(
            [](SQLiteWriteContext& context) { context.execute("PRAGMA cache_size = -65536"_sql); }));
    }
    if (variant == Variant::startedAtIndexes || variant == Variant::indexesAndPerTableLimit) {
        bench::runSync(database->writeInTransaction([](SQLiteWriteContext& context) {
            context.execute("CREATE INDEX bench_dictation_started ON dictation_sessions (started_at)"_sql);
            context.execute("CREATE INDEX bench_tts_started ON tts_sessions (started_at)"_sql);
        }));
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SQL viewPage = "SELECT id, CAST(started_at AS TEXT) AS started_at, session_type FROM home_timeline "
                             "ORDER BY started_at DESC LIMIT ? OFFSET ?"_sql;
        // Each table's newest 100 first (an index walk each), then the newest 100 of those.
        const SQL perTablePage =
            "SELECT id, CAST(started_at AS TEXT) AS started_at, session_type FROM ("
            "SELECT * FROM (SELECT id, started_at, 'stt' AS session_type FROM dictation_sessions "
            "WHERE status IN ('succeeded', 'failed') ORDER BY started_at DESC LIMIT ?) "
            "UNION ALL SELECT * FROM (SELECT id, started_at, 'tts' AS session_type FROM tts_sessions "
            "ORDER BY started_at DESC LIMIT ?)) ORDER BY started_at DESC LIMIT ?"_sql;
        const SQL adapterPage = vorela::HomeTimelineServiceAdapter::pageStatement(HomeFlow::HomeHistoryFilter::all,
                                                                                  false, false);
        QList<StringRow> rows;
        if (variant == Variant::indexesAndPerTableLimit)
            rows = bench::runSync(database->fetchStringRows(perTablePage, {100, 100, 100}));
        else if (variant == Variant::fixedSchema)
            rows = bench::runSync(database->fetchStringRows(adapterPage, {100, 0}));
        else
            rows = bench::runSync(database->fetchStringRows(viewPage, {100, 0}));
        samples.push_back(millisecondsSince(start));
        if (rows.size() != 100)
            state.SkipWithError("short page");
    }
    reportPercentiles(state, samples);
}

// Home's own page statement over the migrated schema (both timeline indexes, merged).
void BM_HomeTimelineFirstPage(benchmark::State& state)
{
    timelineFirstPage(state, Variant::fixedSchema);
}
BENCHMARK(BM_HomeTimelineFirstPage)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// For comparison only: ORDER BY over the view, which sorts every row even with the indexes.
void BM_HomeTimelineFirstPageOverView(benchmark::State& state)
{
    timelineFirstPage(state, Variant::viewOverMigratedSchema);
}
BENCHMARK(BM_HomeTimelineFirstPageOverView)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Pages deep in the history: continued after a known row, or skipped to by OFFSET.
void BM_HomeTimelineDeepPage(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = openAppDatabase(dir.path());
    fillSessions(*database);
    const qint64 depth = state.range(0);
    const bool continued = state.range(1) != 0;
    const auto all = HomeFlow::HomeHistoryFilter::all;
    const QList<StringRow> before = bench::runSync(database->fetchStringRows(
        vorela::HomeTimelineServiceAdapter::pageStatement(all, false, false), {1, depth - 1}));
    const double startedAt = before.first().value(QStringLiteral("position")).toDouble();
    const QString id = before.first().value(QStringLiteral("id"));
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto rows = continued
            ? bench::runSync(
                database->fetchStringRows(vorela::HomeTimelineServiceAdapter::pageStatement(all, false, true),
                                          {startedAt, id, startedAt, id, 100}))
            : bench::runSync(database->fetchStringRows(
                vorela::HomeTimelineServiceAdapter::pageStatement(all, false, false), {100, depth}));
        samples.push_back(millisecondsSince(start));
        if (rows.isEmpty())
            state.SkipWithError("empty page");
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_HomeTimelineDeepPage)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({99800, 1})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({99800, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// A search's first page: a term in every row (matches are recent) and an absent term.
void BM_HomeTimelineSearch(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = openAppDatabase(dir.path());
    fillSessions(*database);
    const QString pattern = state.range(0) ? QStringLiteral("%Thursday%") : QStringLiteral("%zebra%");
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(database->fetchStringRows(
            vorela::HomeTimelineServiceAdapter::pageStatement(HomeFlow::HomeHistoryFilter::all, true, false),
            {pattern, pattern, pattern, pattern, 100, 0}));
        samples.push_back(millisecondsSince(start));
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_HomeTimelineSearch)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// For comparison only: the same read with an index on started_at of both session tables, which
// the fixed schema does not have.
void BM_HomeTimelineFirstPageWithStartedAtIndexes(benchmark::State& state)
{
    timelineFirstPage(state, Variant::startedAtIndexes);
}
BENCHMARK(BM_HomeTimelineFirstPageWithStartedAtIndexes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// For comparison only: the fixed schema with a page cache large enough to hold the whole file.
void BM_HomeTimelineFirstPageWithLargeCache(benchmark::State& state)
{
    timelineFirstPage(state, Variant::largeCache);
}
BENCHMARK(BM_HomeTimelineFirstPageWithLargeCache)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// For comparison only: started_at indexes plus a page query that limits each table first.
void BM_HomeTimelineFirstPageWithIndexesAndPerTableLimit(benchmark::State& state)
{
    timelineFirstPage(state, Variant::indexesAndPerTableLimit);
}
BENCHMARK(BM_HomeTimelineFirstPageWithIndexesAndPerTableLimit)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

} // namespace
