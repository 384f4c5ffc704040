// Per-user session database: saving one dictation session, and reading the first page of the
// Home timeline over 100,000 sessions; a save beside a long search, and Home's adapter over the
// same file: a reload 10,000 rows deep, a bulk delete of 1,000 and the memory its pages hold.
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/database_accessor.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"
#include "Home/home_timeline_service_adapter.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "bench_support.h"

#include "Foundation/paths.h"

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include "Foundation/notification_center.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stop_token>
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
                                          {startedAt, id, startedAt, id, 100, 0}))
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

// A dictation save while Home searches for a term no session holds (every row read, about 0.2 s):
// on Home's reader connection (1), or, for comparison, on the connection saves use (0).
void BM_SaveDictationSessionDuringSearch(benchmark::State& state)
{
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    auto database = openAppDatabase(dir.path());
    fillSessions(*database);
    auto store = bench::runSync(database->store<vorela::DictationSession>());
    const bool onReader = state.range(0) != 0;
    const SQL search = vorela::HomeTimelineServiceAdapter::pageStatement(HomeFlow::HomeHistoryFilter::all, true, false);
    const QString pattern = QStringLiteral("%zebra%");
    const SQLArguments arguments{pattern, pattern, pattern, pattern, 100, 0};
    std::vector<double> samples;
    double startedAt = 1.9e9;
    for (auto _ : state) {
        std::stop_source stop;
        auto ended = std::make_shared<bool>(false);
        auto read = [](std::shared_ptr<SQLiteDatabaseManager> db, bool reader, SQL sql, SQLArguments args,
                       std::stop_token token, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                if (reader) {
                    ReadLimits limits;
                    limits.stop = token;
                    co_await db->fetchStringRowsOnReader(ReaderLane::pages, sql, args, limits);
                } else {
                    co_await db->fetchStringRows(sql, args);
                }
            } catch (const DatabaseKitError&) {
            }
            *done = true;
        };
        const std::stop_token token = stop.get_token();
        fdn::spawn(fdn::mainExecutor(), [read, database, onReader, search, arguments, token, ended] {
            return read(database, onReader, search, arguments, token, ended);
        });
        // Let the search get going on its queue first.
        bench::runSync(QCoro::sleepFor(20ms));
        vorela::DictationSession session = makeSession(startedAt += 10);
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(store->insert(std::move(session)));
        samples.push_back(millisecondsSince(start));
        if (*ended && onReader)
            state.SkipWithError("the search ended before the save");
        stop.request_stop();
        auto* dispatcher = QThread::currentThread()->eventDispatcher();
        while (!*ended)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_SaveDictationSessionDuringSearch)
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Home's adapter for a signed-in user over the 100,000-session file, in a home of its own (the
// session cache is written there).
struct HomeOverFilledFile
{
    QTemporaryDir dir;
    fdn::paths::ScopedRootOverride root{dir.path()};
    AuthenticationModule::UserPtr user = std::make_shared<AuthenticationModule::User>(
        QStringLiteral("u1"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr);
    std::shared_ptr<SQLiteDatabaseManager> database = openAppDatabase(dir.filePath(QStringLiteral("db")));
    std::shared_ptr<vorela::DatabaseAccessor> accessor = std::make_shared<vorela::DatabaseAccessor>(
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(user),
        [this](QString) -> QCoro::Task<vorela::DatabaseAccessor::DatabasePtr> {
            // A copy: QCoro's `co_return` moves from a member it is given.
            vorela::DatabaseAccessor::DatabasePtr shared = database;
            co_return shared;
        });
    std::shared_ptr<vorela::settings_testing::FakeCurrentUserObserver> observer = [this] {
        auto made = std::make_shared<vorela::settings_testing::FakeCurrentUserObserver>();
        made->signedIn = user;
        return made;
    }();
    std::unique_ptr<vorela::HomeTimelineServiceAdapter> adapter;

    HomeOverFilledFile()
    {
        fillSessions(*database);
        adapter = std::make_unique<vorela::HomeTimelineServiceAdapter>(
            vorela::HomeTimelineServiceAdapter::Dependencies{accessor,
                                                             observer,
                                                             std::make_shared<vorela::HomeSessionCache>(),
                                                             {},
                                                             std::make_shared<fdn::NotificationCenter>()});
    }
};

// What the list asks after 100 pages were shown: the first 10,000 rows in one read, records
// loaded and converted, the first-page cache written.
void BM_HomeReloadTenThousandRowsDeep(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    HomeOverFilledFile home;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const HomeFlow::HomeTimelinePage page = bench::runSync(home.adapter->fetchTimeline(10000, 0));
        samples.push_back(millisecondsSince(start));
        if (page.scannedCount != 10000)
            state.SkipWithError("short reload");
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_HomeReloadTenThousandRowsDeep)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The longest gap between ticks of a 1 ms timer on the main thread while `work` runs.
template<typename R>
std::pair<R, double> withLongestMainThreadStep(QCoro::Task<R> work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    R result = bench::runSync(std::move(work));
    tick.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return {std::move(result), double(longest) / 1e6};
}

QCoro::Task<HomeFlow::HomeTimelinePage> deleteThenReload(vorela::HomeTimelineServiceAdapter& adapter, QList<QUuid> ids)
{
    const QSet<QUuid> failed = co_await adapter.deleteDictationSessions(ids);
    if (!failed.isEmpty())
        throw std::runtime_error("rows were kept");
    co_return co_await adapter.fetchTimeline(100, 0);
}

// Bulk delete of the newest 1,000 dictations through the adapter (rows in chunks of 900, their
// statistics, the cache), then the first page read again, as the list does after it.
void BM_HomeBulkDeleteThousand(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    HomeOverFilledFile home;
    std::vector<double> samples;
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<QUuid> ids;
        for (const StringRow& row : bench::runSync(home.database->fetchStringRows(
                 "SELECT id FROM dictation_sessions ORDER BY started_at DESC LIMIT 1000"_sql)))
            ids.append(QUuid::fromString(row.value(QStringLiteral("id"))));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto [page, step] = withLongestMainThreadStep(deleteThenReload(*home.adapter, ids));
        samples.push_back(millisecondsSince(start));
        longestStep = std::max(longestStep, step);
        if (page.scannedCount != 100)
            state.SkipWithError("short page after the delete");
    }
    reportPercentiles(state, samples);
    state.counters["longest_main_step_ms"] = longestStep;
}
BENCHMARK(BM_HomeBulkDeleteThousand)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The page the list asks after one of its loaded rows was deleted, `depth` rows deep: the list
// holds `depth` rows (one reload read them), the newest dictation goes, and the next page is asked
// at the offset less the deleted row. Only the page is timed.
void BM_HomeNextPageAfterDeletion(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    HomeOverFilledFile home;
    std::int64_t offset = bench::runSync(home.adapter->fetchTimeline(state.range(0), 0)).scannedCount;
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<StringRow> newest = bench::runSync(
            home.database->fetchStringRows("SELECT id FROM dictation_sessions WHERE status IN ('succeeded', 'failed')\n"
                                           "ORDER BY started_at DESC, id DESC LIMIT 1"_sql));
        bench::runSync(
            home.adapter->deleteDictationSession(QUuid::fromString(newest.first().value(QStringLiteral("id")))));
        offset -= 1;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const HomeFlow::HomeTimelinePage page = bench::runSync(home.adapter->fetchTimeline(100, offset));
        samples.push_back(millisecondsSince(start));
        offset += page.scannedCount;
        if (page.scannedCount != 100)
            state.SkipWithError("short page after the deletion");
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_HomeNextPageAfterDeletion)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(97000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Resident memory the adapter's pages add while the list holds them: the first page of 100, then
// every 1,000 rows more (pages of 100 continued after the last row), and the ids select-all reads.
void BM_HomePagesMemory(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    for (auto _ : state) {
        HomeOverFilledFile home;
        std::vector<HomeFlow::HomeTimelinePage> held;
        const double before = residentMegabytes();
        held.push_back(bench::runSync(home.adapter->fetchTimeline(100, 0)));
        const double firstPage = residentMegabytes();
        std::int64_t offset = 100;
        while (offset < 10100) {
            held.push_back(bench::runSync(home.adapter->fetchTimeline(100, offset)));
            offset += held.back().scannedCount;
        }
        const double tenThousandMore = residentMegabytes();
        const QDateTime from = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        const QDateTime to = QDateTime::fromSecsSinceEpoch(4000000000LL, Qt::UTC);
        const auto start = std::chrono::steady_clock::now();
        const HomeFlow::HomeTimelineItemIds all = bench::runSync(home.adapter->timelineItemIds(from, to));
        state.counters["select_all_ms"] = millisecondsSince(start);
        const double withAllIds = residentMegabytes();
        state.counters["first_page_mb"] = firstPage - before;
        state.counters["per_1000_rows_mb"] = (tenThousandMore - firstPage) / 10.0;
        state.counters["select_all_ids_mb"] = withAllIds - tenThousandMore;
        state.counters["select_all_ids"] = double(all.dictationIds.size() + all.ttsIds.size());
    }
}
BENCHMARK(BM_HomePagesMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
